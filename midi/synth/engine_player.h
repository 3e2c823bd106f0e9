#pragma once

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "midi/synth/engine_command.h"

namespace tonvel::synth {

class GsEffectsPath;

/// What the engine's worker has made ready for the audio thread, and what the audio thread tells
/// it back. Written and read only under the engine lock (the worker's, or the audio thread's when
/// it got it), the tuning generations excepted.
struct EngineReadiness {
    /// Per requested program (programKey): whether the preset it resolves to is pinned (its
    /// samples stay loaded, so that taking or leaving it only counts a reference), and which one.
    std::array<std::uint8_t, PROGRAM_KEYS> pinned{};
    std::array<std::uint16_t, PROGRAM_KEYS> resolved{};
    /// Per pinned preset (programKey of the preset itself): the channels that left it, and the
    /// newest note id sounding then, so that the worker lets it go only once those notes ended.
    std::array<std::uint16_t, PROGRAM_KEYS> leftOn{};
    std::array<std::uint32_t, PROGRAM_KEYS> leftAtNote{};
    /// The generation each channel's tuning slot holds.
    std::array<std::array<std::atomic<std::uint32_t>, TUNING_SLOTS>, 16> tuningMade{};
};

/// How a command went.
enum class Played {
    Done,
    Heavy,     // it needs the worker: the worker plays it, in its order
    NotReady,  // what it needs is being made: it waits, in its order
};

/// Plays commands on the engine with calls that neither load nor free samples, allocate nor
/// wait: what the audio thread does in the block that holds their time. A channel that takes a
/// program whose samples are not pinned, a reset, and the SysEx the engine reads itself are
/// handed back as Heavy for the worker, which plays them with the same player once it has made
/// them light. Only whoever holds the engine lock calls it.
class EnginePlayer {
  public:
    EnginePlayer(fluid_synth_t* synth, GsEffectsPath* effectsPath, EngineReadiness& readiness);

    Played play(const EngineCommand& command);

    /// The program (programKey) a Heavy channel command waits for; -1 for any other command.
    int programNeeded(const EngineCommand& command) const;
    /// The program each channel has taken, -1 for a channel that has taken none.
    int channelProgram(int channel) const;
    /// After a reset on the worker: every channel at bank 0, program 0, only channel 1 taken.
    void resetChannels();
    /// Applies the system effects (the reset's too).
    void applyEffects(const GsEffects& effects);
    void applyMasterTune(double cents);

  private:
    int programOf(int channel) const;
    void noteOn(int channel, int key, int velocity);
    void leave(int channel);
    void sendsFromControllersOnly(int channel, int key);

    fluid_synth_t* m_synth;
    GsEffectsPath* m_effectsPath;
    EngineReadiness& m_ready;
    std::array<std::uint8_t, 16> m_bank{};
    std::array<std::uint8_t, 16> m_program{};
    std::array<int, 16> m_taken{};  // the program each channel has taken (programKey), or -1
    std::uint32_t m_newestNote = 0;
    std::vector<fluid_voice_t*> m_voices;  // room for the engine's list of its voices
};

}  // namespace tonvel::synth
