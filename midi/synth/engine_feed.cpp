#include "midi/synth/engine_feed.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tonvel::synth {

namespace {

// Each ring holds this many bytes of commands: some 250 of them at once.
constexpr std::size_t RING_BYTES = std::size_t{64} * 1024;
// The worker looks for what nobody uses any more, and for a change of the engine's rate, this
// often.
constexpr std::chrono::milliseconds LOOK_AGAIN{250};
// A file's programs load before it plays, for at most this long.
constexpr std::chrono::seconds FILE_PROGRAMS_AT_MOST{20};

}  // namespace

/// The senders' sink: commands into a ring, what is to be made ahead to the worker.
class EngineFeed::Pusher final : public CommandSink {
  public:
    Pusher(EngineFeed& feed, MidiQueue& ring, std::uint64_t time, bool atOnce)
        : m_feed(feed), m_ring(ring), m_time(time), m_atOnce(atOnce) {}

    void command(const EngineCommand& command) override {
        if (m_atOnce && m_feed.playNow(command)) {
            return;
        }
        m_atOnce = false;  // what the message holds after it goes behind it
        // A SysEx too long to travel is none the engine reads (its longest, a bulk tuning dump,
        // is 408 bytes): passed over, as the engine would.
        if (!m_bytes.write(command)) {
            return;
        }
        if (!m_ring.push(m_bytes.data(), m_bytes.size(), m_time)) {
            m_result = BackendResult::NotReady;
        }
    }
    void makeTuning(const TuningToMake& tuning) override {
        {
            const std::lock_guard lock(m_feed.m_requestsMutex);
            m_feed.m_requests.tunings.push_back(tuning);
        }
        m_feed.wake();
    }
    void wantProgram(int key) override {
        {
            const std::lock_guard lock(m_feed.m_requestsMutex);
            m_feed.m_requests.wanted.push_back(key);
        }
        m_feed.wake();
    }
    BackendResult result() const { return m_result; }

  private:
    EngineFeed& m_feed;
    MidiQueue& m_ring;
    std::uint64_t m_time;
    bool m_atOnce;
    CommandBytes m_bytes;
    BackendResult m_result = BackendResult::Done;
};

EngineFeed::EngineFeed(GsSynth& module)
    : m_module(module),
      m_player(*module.player()),
      m_work(*module.work()),
      m_rings{MidiQueue{RING_BYTES}, MidiQueue{RING_BYTES}} {
    ::sem_init(&m_wake, 0, 0);
}

EngineFeed::~EngineFeed() {
    m_stopping = true;
    wake();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (m_sequencer != nullptr) {
        delete_fluid_sequencer(m_sequencer);  // before the engine it is bound to
        delete_fluid_event(m_tick);
    }
    ::sem_destroy(&m_wake);
}

bool EngineFeed::start() {
    m_sequencer = new_fluid_sequencer2(0);
    if (m_sequencer == nullptr) {
        return false;
    }
    // Bound to the engine, the sequencer's time runs as the engine renders, and its events come
    // on the audio thread in the block that holds their time.
    fluid_sequencer_register_fluidsynth(m_sequencer, m_module.engine());
    const fluid_seq_id_t client =
        fluid_sequencer_register_client(m_sequencer, "tonvel", &EngineFeed::woken, this);
    m_tick = new_fluid_event();
    fluid_event_set_source(m_tick, -1);
    fluid_event_set_dest(m_tick, client);
    fluid_event_timer(m_tick, nullptr);
    fluid_sequencer_send_at(m_sequencer, m_tick, 0, 1);
    m_worker = std::thread([this] { work(); });
    return true;
}

void EngineFeed::setSounding(bool sounding) {
    m_sounding = sounding;
    if (!sounding) {
        wake();
    }
}

BackendResult EngineFeed::send(std::span<const std::uint8_t> message,
                               std::optional<std::uint64_t> tick) {
    const std::lock_guard lock(m_senders);
    Pusher pusher(*this, m_rings[tick ? 1 : 0], tick.value_or(0), !tick.has_value());
    m_module.decoder().decode(message, pusher);
    return pusher.result();
}

bool EngineFeed::playNow(const EngineCommand& command) {
    // Under m_senders. Only a channel message, the one call (or few) it takes, and only where
    // the engine is free: the audio thread calls the engine only while it holds the engine lock,
    // so it never waits for this, and this never waits for the worker.
    if (command.kind != CommandKind::Channel || !m_loaded.load(std::memory_order_acquire) ||
        !m_sounding.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::unique_lock lock(m_engine, std::try_to_lock);
    // Holding the engine, this thread has both sides of the ring for commands at once: what
    // waits there goes first, in its order.
    if (!lock.owns_lock() || m_holding[0] || m_rings[0].peekSize() != 0) {
        return false;
    }
    // A program still to load is handed back untouched, and then travels as any other.
    return m_player.play(command) == Played::Done;
}

void EngineFeed::prepare(std::span<const int> programs) {
    std::unique_lock lock(m_requestsMutex);
    m_requests.forFile.assign(programs.begin(), programs.end());
    const std::uint64_t request = ++m_requests.fileRequest;
    wake();
    m_fileReady.wait_for(lock, FILE_PROGRAMS_AT_MOST, [&] { return m_fileDone >= request; });
}

void EngineFeed::finish() {
    if (!m_loaded) {
        // The notes that wait end where the close comes, as they would have: the worker plays
        // it all once the SoundFont is in.
        send({}, std::nullopt);
        m_finishLater = true;
        wake();
        return;
    }
    // The worker may be loading a program: the close waits for it (it is the slow work).
    const std::lock_guard lock(m_engine);
    playHeld(true);
    m_player.play(EngineCommand{.kind = CommandKind::AllNotesOff});
    m_work.keepForFile({});
}

void EngineFeed::makeTunings(std::vector<TuningToMake>& tunings) {
    for (const TuningToMake& tuning : tunings) {
        m_work.makeTuning(tuning);
    }
    tunings.clear();
}

void EngineFeed::playHeld(bool everything) {
    // Under m_engine. What waits for the worker, and with `everything` all that waits at all,
    // whatever its time: the rings are this thread's while it holds the engine.
    if (everything) {
        Requests taken;
        {
            const std::lock_guard lock(m_requestsMutex);
            std::swap(taken.tunings, m_requests.tunings);
        }
        makeTunings(taken.tunings);
    }
    for (std::size_t ring = 0; ring < RINGS; ++ring) {
        for (;;) {
            if (!m_holding[ring]) {
                if (!everything || m_rings[ring].peekSize() == 0) {
                    break;
                }
                m_held[ring].setSize(m_rings[ring].pop(m_held[ring].data()));
                m_holding[ring] = true;
            }
            const EngineCommand command = m_held[ring].read();
            const Played played = m_player.play(command);
            if (played == Played::Heavy) {
                m_work.play(command);
            } else if (played == Played::NotReady && !everything) {
                break;  // its tuning is on its way
            }
            m_holding[ring] = false;
            if (!everything) {
                break;
            }
        }
    }
}

void EngineFeed::work() {
    ::pthread_setname_np(::pthread_self(), "synth-worker");
    {
        const std::lock_guard lock(m_engine);
        if (!m_module.loadSoundFont()) {
            std::fprintf(stderr,
                         "tonvel: the SoundFont %s could not be read: the built-in synthesizer "
                         "stays silent\n",
                         m_module.soundFont().c_str());
        }
    }
    m_loaded = true;
    auto lastLook = std::chrono::steady_clock::now();
    while (!m_stopping) {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += std::chrono::nanoseconds(LOOK_AGAIN).count();
        until.tv_sec += until.tv_nsec / 1'000'000'000;
        until.tv_nsec %= 1'000'000'000;
        while (::sem_timedwait(&m_wake, &until) != 0 && errno == EINTR) {
        }
        Requests taken;
        workOnce(taken);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook >= LOOK_AGAIN) {
            lastLook = now;
            const std::lock_guard lock(m_engine);
            m_module.core().followSampleRate();
            m_work.release(now);
        }
        m_work.trimIfDue();
    }
}

void EngineFeed::workOnce(Requests& taken) {
    {
        const std::lock_guard lock(m_requestsMutex);
        std::swap(taken.tunings, m_requests.tunings);
        std::swap(taken.wanted, m_requests.wanted);
        if (m_requests.fileRequest != m_fileDone) {
            taken.forFile = m_requests.forFile;
            taken.fileRequest = m_requests.fileRequest;
        }
    }
    // Each piece under a lock of its own, so that the audio thread gets in between; a command
    // that waits for this thread goes before the programs that only may be wanted.
    const auto heavy = [this] {
        if (m_heavy.exchange(false)) {
            const std::lock_guard lock(m_engine);
            playHeld(false);
        }
    };
    if (!taken.tunings.empty()) {
        const std::lock_guard lock(m_engine);
        makeTunings(taken.tunings);
    }
    heavy();
    for (const int key : taken.wanted) {
        {
            const std::lock_guard lock(m_engine);
            m_work.want(key);
        }
        heavy();
    }
    if (taken.fileRequest != 0) {
        for (const int key : taken.forFile) {
            {
                const std::lock_guard lock(m_engine);
                m_work.pin(key);
            }
            heavy();
        }
        {
            const std::lock_guard lock(m_engine);
            m_work.keepForFile(taken.forFile);
        }
        {
            const std::lock_guard lock(m_requestsMutex);
            m_fileDone = taken.fileRequest;
        }
        m_fileReady.notify_all();
    }
    if (!m_sounding && (m_finishLater.exchange(false) || m_heavy.exchange(false))) {
        // No sound output runs: what waits is played here.
        const std::lock_guard lock(m_engine);
        playHeld(true);
    }
}

}  // namespace tonvel::synth
