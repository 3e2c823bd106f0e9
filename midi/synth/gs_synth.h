#pragma once

#include <fluidsynth.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/synth/gs_effects_path.h"
#include "midi/synth/gs_effects_plugin.h"
#include "midi/synth/gs_sysex.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// When the SoundFont is read: as the module is made, or by a call of loadSoundFont().
enum class SoundFontLoad { Now, Later };

/// A GS sound module on the FluidSynth engine: channel messages go to the engine as they are,
/// GS data sets go through a GS layer that knows the reset, the scale tuning of the sixteen parts
/// and the system effects. Calls come from one thread; the engine renders on another.
class GsSynth {
  public:
    explicit GsSynth(const SynthConfig& config, SoundFontLoad load = SoundFontLoad::Now);
    ~GsSynth();
    GsSynth(const GsSynth&) = delete;
    GsSynth& operator=(const GsSynth&) = delete;

    /// False when the engine or the SoundFont could not be loaded (the engine said why).
    bool ready() const { return m_soundFontId >= 0; }
    /// Whether there is an engine and a file that says it is a SoundFont, before it is read.
    bool canLoad() const;
    /// Reads the SoundFont and brings the module to its GS state (once); false when it could not
    /// be read. Until then the module holds no instrument and sounds nothing.
    bool loadSoundFont();
    /// The SoundFont found for the module, or nothing.
    const std::string& soundFont() const { return m_soundFont; }

    /// status + 256 * data1 + 65536 * data2.
    void shortMessage(std::uint32_t word);
    /// A whole system-exclusive message, F0 to F7.
    void systemExclusive(std::span<const std::uint8_t> message);
    /// Ends every note on every channel.
    void allNotesOff();
    /// While set, the calls come on the engine's audio thread: the heap is not given back to the
    /// system there (it may take long), but at the next call after.
    void onAudioThread(bool on) { m_onAudioThread = on; }

    /// Renders interleaved-free stereo frames offline.
    void render(float* left, float* right, int frames);

    fluid_settings_t* settings() { return m_settings; }
    fluid_synth_t* engine() { return m_synth; }
    const GsEffects& effects() const { return m_effects; }
    /// Cents of a channel's pitch classes, C first.
    const std::array<double, 12>& scaleTuning(int channel) const {
        return m_tuning[static_cast<std::size_t>(channel)];
    }

  private:
    /// Brings the GS effects back at the engine's new rate where a change of rate let go of
    /// them (each message does this first).
    void followSampleRate();
    bool startWithEffectsPath(const std::string& plugin);
    bool attachEffectsPath();
    void gsReset();
    void selectProgram(int channel);
    void releaseFreedMemory();
    void applyMasterTune(double cents);
    void applyGsWrite(const GsWrite& write);
    void applyScaleTuning(int channel);
    void applyEffects();
    void addSoundControllers();
    void holdSendsDown();
    void sendsFromControllersOnly(int channel, int key);

    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    // The GS effects the engine lacks, run inside its mixer; none without the plugin.
    std::unique_ptr<GsEffectsPath> m_effectsPath;
    void* m_effectsPlugin = nullptr;
    EffectsPluginAttach m_attachEffects = nullptr;
    std::string m_effectsPluginPath;
    std::string m_soundFont;
    int m_soundFontId = -1;
    GsEffects m_effects;
    // By GS scale tuning in whole cents, or by the tuning standard with fractions.
    std::array<std::array<double, 12>, 16> m_tuning{};
    GsMasterTune m_masterTune;
    std::array<int, 16> m_program{};            // each channel's program, taken at its first note
    std::uint32_t m_selected = 1;               // channels that have taken theirs
    std::vector<fluid_voice_t*> m_voices;       // room for the engine's list of its voices
    std::vector<fluid_voice_t*> m_voicesOfKey;  // and for those of one note-on's key
    bool m_onAudioThread = false;
    bool m_trimDue = false;  // freed memory waits for a call off the audio thread
};

/// Hands the configured settings to the engine by their names and types; a name the engine does
/// not know is reported and passed over.
void applyEngineSettings(fluid_settings_t* settings,
                         const std::map<std::string, std::string>& values);

}  // namespace tonvel::synth
