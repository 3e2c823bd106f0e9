#include "midi/synth/engine_backend.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/gs/gs_data_set.h"
#include "midi/midi_queue.h"
#include "midi/synth/gs_synth.h"

namespace tonvel::synth {

namespace {

// Timed messages wait in a ring of this many bytes for their time on the engine's clock.
constexpr std::size_t TIMED_BYTES = std::size_t{64} * 1024;
// A timed message must be in before the engine renders the period that holds its time, from a
// thread that may wake late on a busy machine: a period of the sound output and this ahead.
constexpr std::chrono::milliseconds LEAD_MARGIN{5};
// The engine's clock runs by the sound output's: where it has drifted this far from the steady
// clock, or stood while the output did, the two are read together again.
constexpr std::chrono::milliseconds CLOCKS_APART{50};

/// The threads of this process that run a PulseAudio client's connection (libpulse's threaded
/// main loop, by the name it gives them).
std::vector<pid_t> soundServerThreads() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "threaded-ml") {
            found.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
        }
    }
    return found;
}

/// The engine's PulseAudio output renders on a real-time thread, but every block it writes,
/// and every request for the next, passes through the client's connection thread, which
/// libpulse starts at the ordinary priority: on a busy machine that thread, not the engine,
/// wakes late and the stream runs dry. The connection started since `before` gets the render
/// thread's priority, where the process may give it one.
void raiseNewSoundServerThreads(const std::vector<pid_t>& before, int priority) {
    if (priority <= 0) {
        return;
    }
    const sched_param param{.sched_priority = priority};
    for (const pid_t thread : soundServerThreads()) {
        if (std::find(before.begin(), before.end(), thread) == before.end()) {
            // Without the right to it the thread keeps its priority, as the render thread does.
            ::sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
        }
    }
}

class EngineBackend;

/// The open device: the sound output runs while it exists.
class EngineConnection final : public MidiConnection {
  public:
    explicit EngineConnection(EngineBackend& backend) : m_backend(backend) {}
    ~EngineConnection() override;
    BackendResult send(std::span<const std::uint8_t> message) override;
    BackendResult sendAt(std::span<const std::uint8_t> message, MidiClock::time_point due) override;
    std::chrono::nanoseconds lead() const override;

  private:
    EngineBackend& m_backend;
};

class EngineBackend final : public MidiBackend {
  public:
    explicit EngineBackend(SynthConfig config) : m_config(std::move(config)) {}

    ~EngineBackend() override {
        stopAudio();
        if (m_loader.joinable()) {
            m_loader.join();
        }
        if (m_sequencer != nullptr) {
            delete_fluid_sequencer(m_sequencer);  // before the engine it is bound to
            delete_fluid_event(m_wake);
        }
    }

    std::vector<std::string> listPorts() override { return {SYNTH_DEVICE_NAME}; }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (port != 0) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        // One engine, one sound output: the device opens once at a time.
        if (m_audio != nullptr) {
            result = BackendResult::Busy;
            return nullptr;
        }
        if (!m_engine) {
            auto engine = std::make_unique<GsSynth>(m_config, SoundFontLoad::Later);
            if (!engine->canLoad()) {
                result = BackendResult::NoOutput;
                return nullptr;
            }
            m_engine = std::move(engine);
            startSequencer();
        }
        if (!startAudio()) {
            result = BackendResult::NoOutput;
            return nullptr;
        }
        if (!m_loader.joinable()) {
            // The SoundFont is read while the caller goes on (a start-up waits after its first
            // message anyway); what it sends meanwhile is kept and played in order once it is in.
            m_loading = true;
            m_loader = std::thread([this] { load(); });
        }
        result = BackendResult::Done;
        return std::make_unique<EngineConnection>(*this);
    }

    void deliver(std::span<const std::uint8_t> message) {
        const std::lock_guard lock(m_mutex);
        if (m_loading) {
            m_pending.emplace_back(message.begin(), message.end());
            return;
        }
        play(message);
    }

    /// A message at its time on the engine's clock: the engine plays it as it renders the
    /// block that holds that time. Until the SoundFont is in, it waits with the others.
    BackendResult deliverAt(std::span<const std::uint8_t> message, MidiClock::time_point due) {
        const std::lock_guard lock(m_mutex);
        if (m_loading || m_sequencer == nullptr) {
            if (m_loading) {
                m_pending.emplace_back(message.begin(), message.end());
            } else {
                play(message);
            }
            return BackendResult::Done;
        }
        const unsigned int tick = engineTick(due);
        if (message.size() > MidiQueue::MAX_MESSAGE) {
            return BackendResult::BadMessage;
        }
        if (!m_timed.push(message.data(), message.size(), tick)) {
            return BackendResult::NotReady;
        }
        // The wake-up plays every message due by then; one that did not go in leaves its
        // message to the next.
        fluid_sequencer_send_at(m_sequencer, m_wake, tick, 1);
        return BackendResult::Done;
    }

    std::chrono::nanoseconds lead() const { return m_lead.load(); }

    void closed() {
        {
            const std::lock_guard lock(m_mutex);
            if (m_loading) {
                // The notes that wait end where the close comes, as they would have.
                m_pending.emplace_back();
            } else {
                // What waits for its time goes now, in its order, before the sound stops. (The
                // wake-ups left for it find nothing due when they come.)
                playDue(UINT_MAX);
                m_engine->allNotesOff();
            }
        }
        stopAudio();
    }

  private:
    bool startAudio() {
        fluid_settings_t* settings = m_engine->settings();
        if (m_config.settings.count("audio.driver") != 0) {
            return startDriver(settings);
        }
        for (const char* driver : AUDIO_DRIVERS) {
            fluid_settings_setstr(settings, "audio.driver", driver);
            if (startDriver(settings)) {
                return true;
            }
        }
        return false;
    }

    bool startDriver(fluid_settings_t* settings) {
        // FluidSynth's PulseAudio output asks the server for a buffer of one period, whatever
        // the number of periods: 2.9 ms at the default 128 frames, which a sound server cannot
        // keep filled, so held notes break up. It gets the whole buffer as its period instead,
        // and by default no less than a server keeps filled on a busy machine.
        const bool pulse = fluid_settings_str_equal(settings, "audio.driver", "pulseaudio") != 0;
        int period = 0;
        int periods = 0;
        fluid_settings_getint(settings, "audio.period-size", &period);
        fluid_settings_getint(settings, "audio.periods", &periods);
        if (pulse) {
            int lowest = 0;
            int highest = 0;
            fluid_settings_getint_range(settings, "audio.period-size", &lowest, &highest);
            const int frames = m_config.periodChosen
                                   ? period * periods
                                   : std::max(period * periods, SOUND_SERVER_FRAMES);
            fluid_settings_setint(settings, "audio.period-size",
                                  std::clamp(frames, lowest, highest));
        }
        int buffer = 0;
        fluid_settings_getint(settings, "audio.period-size", &buffer);
        if (!pulse) {
            buffer *= periods;
        }
        double rate = 0.0;
        fluid_settings_getnum(settings, "synth.sample-rate", &rate);
        m_lead = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::duration<double>(buffer / std::max(rate, 1.0))) +
                 LEAD_MARGIN;
        const std::vector<pid_t> before = pulse ? soundServerThreads() : std::vector<pid_t>{};
        m_audio = new_fluid_audio_driver(settings, m_engine->engine());
        if (pulse) {
            fluid_settings_setint(settings, "audio.period-size", period);
            if (m_audio != nullptr) {
                int priority = 0;
                fluid_settings_getint(settings, "audio.realtime-prio", &priority);
                raiseNewSoundServerThreads(before, priority);
            }
        }
        return m_audio != nullptr;
    }

    void stopAudio() {
        if (m_audio != nullptr) {
            delete_fluid_audio_driver(m_audio);
            m_audio = nullptr;
        }
    }

    /// The engine's sequencer on its own clock, the samples it renders: it wakes this backend
    /// in the block that holds a timed message's time.
    void startSequencer() {
        m_sequencer = new_fluid_sequencer2(0);
        if (m_sequencer == nullptr) {
            return;
        }
        // Bound to the engine, the sequencer's time runs as the engine renders.
        fluid_sequencer_register_fluidsynth(m_sequencer, m_engine->engine());
        m_client =
            fluid_sequencer_register_client(m_sequencer, "tonvel", &EngineBackend::woken, this);
        m_wake = new_fluid_event();
        fluid_event_set_source(m_wake, -1);
        fluid_event_set_dest(m_wake, m_client);
        fluid_event_timer(m_wake, nullptr);
    }

    /// The engine's tick (milliseconds as it renders) of a moment of the steady clock. Under
    /// m_mutex.
    unsigned int engineTick(MidiClock::time_point moment) {
        const unsigned int now = fluid_sequencer_get_tick(m_sequencer);
        const auto steadyNow = MidiClock::now();
        const auto ms = [](MidiClock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        // The engine renders a period at once: its tick steps ahead of the steady clock and back.
        // Read together once, the two clocks give every message the same distance.
        const long long expected = static_cast<long long>(m_anchorTick) + ms(steadyNow - m_anchor);
        if (!m_anchored || std::abs(expected - static_cast<long long>(now)) >
                               CLOCKS_APART.count() + ms(m_lead.load())) {
            m_anchored = true;
            m_anchor = steadyNow;
            m_anchorTick = now;
        }
        const long long tick = static_cast<long long>(m_anchorTick) + ms(moment - m_anchor);
        m_lastTick = std::max({m_lastTick, now, static_cast<unsigned int>(std::max(tick, 0LL))});
        return m_lastTick;
    }

    /// The engine's audio thread, in the block that holds a timed message's time.
    static void woken(unsigned int time, fluid_event_t* event, fluid_sequencer_t* sequencer,
                      void* self) {
        if (fluid_event_get_type(event) != FLUID_SEQ_TIMER) {
            return;  // the sequencer going, as the engine goes
        }
        auto* backend = static_cast<EngineBackend*>(self);
        std::unique_lock lock(backend->m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            // A message of another thread is being played: these go a tick later.
            fluid_sequencer_send_at(sequencer, event, time + 1, 1);
            return;
        }
        backend->m_engine->onAudioThread(true);
        backend->playDue(time);
        backend->m_engine->onAudioThread(false);
    }

    /// Plays the timed messages due by `tick`, in order. Under m_mutex.
    void playDue(unsigned int tick) {
        std::array<std::uint8_t, MidiQueue::MAX_MESSAGE> bytes{};
        while (m_timed.peekSize() != 0 && m_timed.peekTime() <= tick) {
            const std::size_t size = m_timed.pop(bytes.data());
            play({bytes.data(), size});
        }
    }

    void load() {
        if (!m_engine->loadSoundFont()) {
            std::fprintf(stderr,
                         "tonvel: the SoundFont %s could not be read: the built-in synthesizer "
                         "stays silent\n",
                         m_engine->soundFont().c_str());
        }
        const std::lock_guard lock(m_mutex);
        for (const std::vector<std::uint8_t>& message : m_pending) {
            play(message);
        }
        m_pending.clear();
        m_loading = false;
    }

    /// A message, or none for the end of every note.
    void play(std::span<const std::uint8_t> message) {
        if (message.empty()) {
            m_engine->allNotesOff();
        } else if (message.front() == SYSEX_START) {
            m_engine->systemExclusive(message);
        } else {
            m_engine->shortMessage(shortMessageWord(message[0], message.size() > 1 ? message[1] : 0,
                                                    message.size() > 2 ? message[2] : 0));
        }
    }

    SynthConfig m_config;
    std::unique_ptr<GsSynth> m_engine;
    fluid_audio_driver_t* m_audio = nullptr;
    std::thread m_loader;
    std::mutex m_mutex;
    bool m_loading = false;  // the loader has not finished: messages wait in m_pending
    std::vector<std::vector<std::uint8_t>> m_pending;

    // Timed messages: the engine's sequencer wakes this backend on the audio thread in the block
    // of their time.
    fluid_sequencer_t* m_sequencer = nullptr;
    fluid_seq_id_t m_client = -1;
    fluid_event_t* m_wake = nullptr;
    MidiQueue m_timed{TIMED_BYTES};                  // under m_mutex, each with its engine tick
    std::atomic<std::chrono::nanoseconds> m_lead{};  // set as the output starts, read by senders
    bool m_anchored = false;
    MidiClock::time_point m_anchor;
    unsigned int m_anchorTick = 0;
    unsigned int m_lastTick = 0;
};

EngineConnection::~EngineConnection() {
    m_backend.closed();
}

BackendResult EngineConnection::send(std::span<const std::uint8_t> message) {
    m_backend.deliver(message);
    return BackendResult::Done;
}

BackendResult EngineConnection::sendAt(std::span<const std::uint8_t> message,
                                       MidiClock::time_point due) {
    return m_backend.deliverAt(message, due);
}

std::chrono::nanoseconds EngineConnection::lead() const {
    return m_backend.lead();
}

}  // namespace

std::unique_ptr<MidiBackend> makeEngineBackend(const SynthConfig& config) {
    // A JACK client that may start a server blocks for seconds when there is none.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before the engine's threads; no other reads it now
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    return std::make_unique<EngineBackend>(config);
}

}  // namespace tonvel::synth
