#pragma once

#include <fluidsynth.h>

#include <map>
#include <memory>
#include <string>

#include "midi/synth/gs_effects_path.h"
#include "midi/synth/gs_effects_plugin.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// The FluidSynth engine as the module has it: its settings, the synthesizer with the sound
/// controllers of a GS module, the GS effects path in its mixer (where the plugin loads) and the
/// SoundFont. It plays nothing by itself: see GsSynth.
class SynthEngine {
  public:
    explicit SynthEngine(const SynthConfig& config);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    /// Whether there is an engine and a file that says it is a SoundFont, before it is read.
    bool canLoad() const;
    /// Reads the SoundFont (once); false when it could not be read.
    bool loadSoundFont();
    /// Whether the SoundFont is in.
    bool ready() const { return m_soundFontId >= 0; }
    const std::string& soundFont() const { return m_soundFont; }
    int soundFontId() const { return m_soundFontId; }

    /// Brings the GS effects back at the engine's new rate where a change of rate let go of
    /// them. Off the audio thread.
    void followSampleRate();
    /// Called on the audio thread as it plays: the engine writes nothing there.
    static void onAudioThread();
    /// Renders stereo frames offline.
    void render(float* left, float* right, int frames);

    fluid_settings_t* settings() { return m_settings; }
    fluid_synth_t* synth() { return m_synth; }
    GsEffectsPath* effectsPath() { return m_effectsPath.get(); }

  private:
    bool startWithEffectsPath(const std::string& plugin);
    bool attachEffectsPath();
    void addSoundControllers();

    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    // The GS effects the engine lacks, run inside its mixer; none without the plugin.
    std::unique_ptr<GsEffectsPath> m_effectsPath;
    void* m_effectsPlugin = nullptr;
    EffectsPluginAttach m_attachEffects = nullptr;
    std::string m_effectsPluginPath;
    std::string m_soundFont;
    int m_soundFontId = -1;
};

/// Hands the configured settings to the engine by their names and types; a name the engine does
/// not know is reported and passed over.
void applyEngineSettings(fluid_settings_t* settings,
                         const std::map<std::string, std::string>& values);

}  // namespace tonvel::synth
