#pragma once

#include <fluidsynth.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "midi/backend.h"
#include "midi/midi_queue.h"
#include "midi/synth/engine_command.h"
#include "midi/synth/gs_synth.h"

namespace tonvel::synth {

/// Feeds a GsSynth that sounds in real time. Senders decode each message on their own thread
/// into commands and push them into one of two lock-free rings (at once, or at a time of the
/// engine's clock), holding a mutex of their own only for that. A channel message to play at
/// once that finds the engine lock free, nothing waiting before it and its program loaded is
/// played by its sender there and then, so that it sounds in the next block the engine renders
/// rather than the one after. The engine's audio thread wakes
/// itself every block through the engine's sequencer and plays what is due with the module's
/// player, taking the engine lock only if it is free: where it is not, the commands wait for the
/// next block, late but never waiting. A worker thread does everything heavy under the engine
/// lock: it reads the SoundFont first, loads programs before they are taken, makes tunings in
/// their slots, plays in their order the commands the player hands back, and lets go of what
/// nobody uses. Nothing the audio thread calls loads, frees or allocates.
class EngineFeed {
  public:
    explicit EngineFeed(GsSynth& module);
    ~EngineFeed();
    EngineFeed(const EngineFeed&) = delete;
    EngineFeed& operator=(const EngineFeed&) = delete;

    /// Starts the engine's sequencer and the worker, which reads the SoundFont; false when the
    /// sequencer does not start. Once, before the sound output first starts.
    bool start();
    /// Whether the sound output runs: when it does not, what waits is played by the worker.
    void setSounding(bool sounding);

    /// A message to play at once, or at a tick of the engine's clock (its milliseconds).
    BackendResult send(std::span<const std::uint8_t> message, std::optional<std::uint64_t> tick);
    /// The programs a file is about to take (programKey): loaded before this returns (the
    /// longest a SoundFont takes), kept while the file may play them.
    void prepare(std::span<const int> programs);
    /// The engine's clock as the audio thread last read it, in milliseconds.
    unsigned int engineMs() const { return m_now.load(std::memory_order_relaxed); }

    /// Plays what waits, in its order, and then ends every note: at a close, before the sound
    /// stops. While the SoundFont is still being read, the worker does it once it is in.
    void finish();

  private:
    static constexpr std::size_t RINGS = 2;  // at once, timed
    struct Requests {
        std::vector<TuningToMake> tunings;
        std::vector<int> wanted;
        std::vector<int> forFile;
        std::uint64_t fileRequest = 0;
    };
    class Pusher;

    static void woken(unsigned int time, fluid_event_t* event, fluid_sequencer_t* sequencer,
                      void* self);
    bool playNow(const EngineCommand& command);
    void playDue(unsigned int now);
    void drain(std::size_t ring, std::uint64_t upTo);
    void playHeld(bool everything);
    void work();
    void workOnce(Requests& taken);
    void makeTunings(std::vector<TuningToMake>& tunings);
    void wake() { ::sem_post(&m_wake); }

    GsSynth& m_module;
    EnginePlayer& m_player;
    EngineWork& m_work;
    std::mutex m_senders;  // the decoder and the rings' writing side
    std::array<MidiQueue, RINGS> m_rings;
    std::mutex m_engine;  // the engine lock
    // The command each ring's reader took and could not play yet (under m_engine).
    std::array<CommandBytes, RINGS> m_held;
    std::array<bool, RINGS> m_holding{};
    std::atomic<bool> m_heavy{false};  // a held command is the worker's
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_sounding{false};
    std::atomic<bool> m_finishLater{false};
    std::atomic<unsigned int> m_now{0};

    std::mutex m_requestsMutex;
    std::condition_variable m_fileReady;
    Requests m_requests;
    std::uint64_t m_fileDone = 0;
    sem_t m_wake{};
    std::atomic<bool> m_stopping{false};
    std::thread m_worker;

    fluid_sequencer_t* m_sequencer = nullptr;
    fluid_event_t* m_tick = nullptr;
};

}  // namespace tonvel::synth
