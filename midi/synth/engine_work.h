#pragma once

#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <span>
#include <vector>

#include "midi/synth/engine_command.h"
#include "midi/synth/engine_player.h"

namespace tonvel::synth {

class GsEffectsPath;

/// The engine's heavy work, done off the audio thread under the engine lock: loading a
/// program's samples ahead of its time (pinning its preset), letting go of those nobody uses any
/// more, making tunings in their slots, the GS reset, the SysEx the engine reads itself. Each of
/// them may read the disk, allocate or free.
class EngineWork {
  public:
    using Clock = std::chrono::steady_clock;

    EngineWork(fluid_synth_t* synth, GsEffectsPath* effectsPath, EngineReadiness& readiness,
               EnginePlayer& player);

    /// The SoundFont the programs come from.
    void setSoundFont(int id) { m_soundFont = id; }

    /// Plays a command the player handed back as Heavy, in its order.
    void play(const EngineCommand& command);
    /// A GS reset: every part's program, controllers, tuning and the system effects as a reset
    /// leaves them, channel 1 with its program taken.
    void reset();
    /// Loads a program's samples (programKey) and keeps them until nobody uses it; false when it
    /// was already there.
    bool pin(int key);
    /// A program a channel is about to take (a sender saw it): kept a while even if unused.
    void want(int key);
    /// The programs a file is about to play: kept until the next call.
    void keepForFile(std::span<const int> keys);
    /// Makes a tuning in its slot.
    void makeTuning(const TuningToMake& tuning);
    /// Lets go of the samples of pinned programs that no channel has, nobody wanted lately and
    /// no note sounds with any more; whether some went.
    bool release(Clock::time_point now);
    /// Gives the heap that samples let go of back to the system, where some went. Needs no
    /// engine lock.
    void trimIfDue();
    /// How long a wanted program is kept though no channel has it.
    static constexpr std::chrono::milliseconds KEPT_WANTED{1000};

  private:
    int resolve(int key) const;
    bool inUse(int preset, Clock::time_point now) const;
    bool sounding(int preset);

    fluid_synth_t* m_synth;
    GsEffectsPath* m_effectsPath;
    EngineReadiness& m_ready;
    EnginePlayer& m_player;
    int m_soundFont = -1;
    struct Pinned {
        int preset;  // programKey of the preset itself
        Clock::time_point wanted;
    };
    std::vector<Pinned> m_pinned;
    std::vector<int> m_forFile;
    std::vector<fluid_voice_t*> m_voices;
    std::atomic<bool> m_trimDue{false};
};

}  // namespace tonvel::synth
