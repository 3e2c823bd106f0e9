#pragma once

#include <fluidsynth.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "midi/synth/engine_player.h"
#include "midi/synth/engine_work.h"
#include "midi/synth/gs_decoder.h"
#include "midi/synth/synth_config.h"
#include "midi/synth/synth_engine.h"

namespace tonvel::synth {

/// When the SoundFont is read: as the module is made, or by a call of loadSoundFont().
enum class SoundFontLoad { Now, Later };

/// A GS sound module on the FluidSynth engine. Its three parts run apart where it sounds in real
/// time (see the engine backend): the decoder on the sender's thread, the player on the audio
/// thread, the heavy work on a worker. Called directly, as here, each message is decoded and
/// carried out at once on the caller's thread, and render() sounds it offline.
class GsSynth {
  public:
    explicit GsSynth(const SynthConfig& config, SoundFontLoad load = SoundFontLoad::Now);
    GsSynth(const GsSynth&) = delete;
    GsSynth& operator=(const GsSynth&) = delete;

    /// False when the engine or the SoundFont could not be loaded (the engine said why).
    bool ready() const { return m_engine.ready(); }
    /// Whether there is an engine and a file that says it is a SoundFont, before it is read.
    bool canLoad() const { return m_engine.canLoad() && m_player; }
    /// Reads the SoundFont and brings the engine to its GS state (once); false when it could not
    /// be read. Until then the module holds no instrument and sounds nothing. Loads samples:
    /// never on the audio thread.
    bool loadSoundFont();
    /// The SoundFont found for the module, or nothing.
    const std::string& soundFont() const { return m_engine.soundFont(); }

    /// status + 256 * data1 + 65536 * data2.
    void shortMessage(std::uint32_t word);
    /// A whole system-exclusive message, F0 to F7.
    void systemExclusive(std::span<const std::uint8_t> message);
    /// Ends every note on every channel.
    void allNotesOff();
    /// Renders stereo frames offline.
    void render(float* left, float* right, int frames);

    fluid_settings_t* settings() { return m_engine.settings(); }
    fluid_synth_t* engine() { return m_engine.synth(); }
    const GsEffects& effects() const { return m_decoder.effects(); }
    /// Cents of a channel's pitch classes, C first.
    const std::array<double, 12>& scaleTuning(int channel) const {
        return m_decoder.scaleTuning(channel);
    }

    /// The parts, for a caller that runs them apart; player and work are null without an engine.
    SynthEngine& core() { return m_engine; }
    GsDecoder& decoder() { return m_decoder; }
    EnginePlayer* player() { return m_player.get(); }
    EngineWork* work() { return m_work.get(); }

  private:
    /// Carries out each command at once.
    class AtOnce final : public CommandSink {
      public:
        explicit AtOnce(GsSynth& synth) : m_synth(synth) {}
        void command(const EngineCommand& command) override;
        void makeTuning(const TuningToMake& tuning) override;
        void wantProgram(int key) override;

      private:
        GsSynth& m_synth;
    };

    SynthEngine m_engine;
    GsDecoder m_decoder;
    std::unique_ptr<EngineReadiness> m_readiness;
    std::unique_ptr<EnginePlayer> m_player;
    std::unique_ptr<EngineWork> m_work;
    AtOnce m_atOnce{*this};
};

}  // namespace tonvel::synth
