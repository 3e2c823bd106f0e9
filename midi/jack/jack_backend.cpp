#include "midi/jack/jack_backend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "midi/midi_queue.h"

namespace tonvel::jack {

namespace {

constexpr const char* CLIENT_NAME = "Tonvel";
constexpr const char* INPUT_CLIENT_NAME = "Tonvel-in";
constexpr std::size_t QUEUE_BYTES = std::size_t{64} * 1024;

// A server that does not answer (stopped, or stuck after a client of its died) must not hold the
// window up for ever.
constexpr std::chrono::seconds LIST_TIMEOUT{2};
// What was queued before a close goes out within a period or two; a server that stopped taking
// messages is not waited for longer than this.
constexpr std::chrono::milliseconds DRAIN_TIMEOUT{250};
constexpr std::chrono::milliseconds DRAIN_POLL{1};
// A timed message must be queued before the period that holds its due time begins, by a thread
// that may wake late on a busy machine: two periods and this ahead.
constexpr std::chrono::milliseconds LEAD_MARGIN{10};

void silent(const char* /*message*/) {}

/// libjack reports a missing server on standard error; listing must stay quiet.
struct QuietJack {
    QuietJack() {
        jack_set_error_function(&silent);
        jack_set_info_function(&silent);
    }
};

/// A client of our own, closed with this object. A client whose server went away is left to
/// libjack: jackd2's library frees such clients itself as soon as the process opens another one
/// (a listing does), and closing one after that would free it a second time.
class Client {
  public:
    using GoneCall = void (*)(void*);

    /// Null when no server admits it.
    static std::unique_ptr<Client> open(const char* name) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
        if (client == nullptr) {
            return nullptr;
        }
        std::unique_ptr<Client> own(new Client(client));
        jack_on_shutdown(client, &Client::shutdown, own.get());
        return own;
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        if (!gone()) {
            jack_client_close(m_client);
        }
    }

    jack_client_t* get() const { return m_client; }
    bool gone() const { return m_gone.load(std::memory_order_acquire); }

    /// What to call, on libjack's thread, when the server goes away.
    void onGone(GoneCall call, void* argument) {
        m_argument.store(argument, std::memory_order_relaxed);
        m_call.store(call, std::memory_order_release);
    }

  private:
    explicit Client(jack_client_t* client) : m_client(client) {}

    static void shutdown(void* self) {
        auto* c = static_cast<Client*>(self);
        c->m_gone.store(true, std::memory_order_release);
        if (const GoneCall call = c->m_call.load(std::memory_order_acquire)) {
            call(c->m_argument.load(std::memory_order_relaxed));
        }
    }

    jack_client_t* m_client;
    std::atomic<bool> m_gone{false};
    std::atomic<GoneCall> m_call{nullptr};
    std::atomic<void*> m_argument{nullptr};
};

/// A moment of the steady clock in the server's clock (microseconds); one already past is now.
jack_time_t serverTime(MidiClock::time_point moment) {
    // The two clocks are read together: a pair that a preemption came between is read again.
    constexpr auto TOGETHER = std::chrono::microseconds(20);
    constexpr int TRIES = 4;
    MidiClock::time_point before;
    jack_time_t server = 0;
    for (int i = 0; i < TRIES; ++i) {
        before = MidiClock::now();
        server = jack_get_time();
        if (MidiClock::now() - before < TOGETHER) {
            break;
        }
    }
    const auto ahead = std::chrono::duration_cast<std::chrono::microseconds>(moment - before);
    return server + static_cast<jack_time_t>(std::max<std::int64_t>(ahead.count(), 0));
}

/// One open device: a client of our own with one output port connected to the chosen port.
class Connection final : public MidiConnection {
  public:
    Connection() : m_queue(QUEUE_BYTES), m_timed(QUEUE_BYTES) {}

    ~Connection() override {
        if (m_client != nullptr) {
            // The note-offs of a close go out before the port goes away.
            const auto end = std::chrono::steady_clock::now() + DRAIN_TIMEOUT;
            while (m_live.load(std::memory_order_acquire) &&
                   (!m_queue.empty() || !m_timed.empty()) && !serverGone() &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(DRAIN_POLL);
            }
            // Before the queue goes: the real-time thread reads it until then.
            m_client.reset();
        }
    }

    /// Opens through `admitted`, a client of ours the server has already taken in (when there
    /// is one), else through a client opened now.
    BackendResult open(const std::string& destination, std::unique_ptr<Client> admitted) {
        BackendResult result = BackendResult::NoOutput;
        if (admitted != nullptr && !admitted->gone()) {
            m_client = std::move(admitted);
            result = activate();
            if (result != BackendResult::Done) {
                m_client.reset();  // a client opened now tells what there is
            }
        }
        if (m_client == nullptr) {
            m_client = Client::open(CLIENT_NAME);
            if (m_client == nullptr) {
                return BackendResult::NoOutput;
            }
            result = activate();
        }
        if (result != BackendResult::Done) {
            return result;
        }
        if (jack_connect(m_client->get(), jack_port_name(m_port), destination.c_str()) != 0) {
            return BackendResult::NoSuchPort;
        }
        return BackendResult::Done;
    }

    bool serverGone() const { return m_client == nullptr || m_client->gone(); }
    bool alive() const override { return !serverGone(); }

    /// Queues a message for the next period. A server that went away, or a queue the server
    /// no longer empties, is not ready.
    BackendResult send(std::span<const std::uint8_t> message) override {
        if (message.size() > MidiQueue::MAX_MESSAGE) {
            return BackendResult::BadMessage;
        }
        return !serverGone() && m_queue.push(message.data(), message.size())
                   ? BackendResult::Done
                   : BackendResult::NotReady;
    }

    /// Queues a message for the period that holds its due time, at its frame there.
    BackendResult sendAt(std::span<const std::uint8_t> message,
                         MidiClock::time_point due) override {
        if (message.size() > MidiQueue::MAX_MESSAGE) {
            return BackendResult::BadMessage;
        }
        if (serverGone()) {
            return BackendResult::NotReady;
        }
        const jack_time_t at = serverTime(due);
        m_lastTimed = std::max(at, m_lastTimed);
        return m_timed.push(message.data(), message.size(), m_lastTimed) ? BackendResult::Done
                                                                         : BackendResult::NotReady;
    }

    std::chrono::nanoseconds lead() const override {
        if (serverGone()) {
            return {};
        }
        jack_client_t* client = m_client->get();
        const std::chrono::duration<double> period(
            static_cast<double>(jack_get_buffer_size(client)) /
            static_cast<double>(std::max<jack_nframes_t>(jack_get_sample_rate(client), 1)));
        return std::chrono::duration_cast<std::chrono::nanoseconds>(2 * period) + LEAD_MARGIN;
    }

  private:
    BackendResult activate() {
        jack_client_t* client = m_client->get();
        m_jack = client;
        m_port =
            jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (m_port == nullptr) {
            return BackendResult::NoMemory;
        }
        jack_set_process_callback(client, &Connection::process, this);
        return jack_activate(client) == 0 ? BackendResult::Done : BackendResult::Failed;
    }

    // JACK's real-time thread: no allocation, no lock, every whole message out at once.
    static int process(jack_nframes_t frames, void* self) {
        auto* c = static_cast<Connection*>(self);
        void* buffer = jack_port_get_buffer(c->m_port, frames);
        jack_midi_clear_buffer(buffer);
        // A connection made just before takes effect in the server's graph a cycle or more
        // later; what went out before then would reach nobody, so the queue waits for it.
        if (!c->m_live.load(std::memory_order_relaxed)) {
            if (jack_port_connected(c->m_port) == 0) {
                return 0;
            }
            c->m_live.store(true, std::memory_order_release);
        }
        // What is sent at once leads the period; then what is due in it, at its frame.
        while (const std::size_t size = c->m_queue.peekSize()) {
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
            if (event == nullptr) {
                return 0;  // the period is full: the rest goes in the next one
            }
            c->m_queue.pop(event);
        }
        const jack_nframes_t start = jack_last_frame_time(c->m_jack);
        jack_nframes_t last = 0;
        while (const std::size_t size = c->m_timed.peekSize()) {
            const jack_nframes_t at = jack_time_to_frames(c->m_jack, c->m_timed.peekTime());
            // Frame times wrap: the distance from the period's start is taken as signed.
            const auto offset = static_cast<std::int32_t>(at - start);
            if (offset >= static_cast<std::int32_t>(frames)) {
                break;  // due in a later period
            }
            last = std::max(last, static_cast<jack_nframes_t>(std::max(offset, 0)));
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, last, size);
            if (event == nullptr) {
                break;
            }
            c->m_timed.pop(event);
        }
        return 0;
    }

    std::unique_ptr<Client> m_client;
    jack_client_t* m_jack = nullptr;  // the client's, for the real-time thread
    jack_port_t* m_port = nullptr;
    MidiQueue m_queue;                // sent at once
    MidiQueue m_timed;                // sent at their due times, in the server's clock
    jack_time_t m_lastTimed = 0;      // the sender's: due times never go back
    std::atomic<bool> m_live{false};  // set by the real-time thread, lock-free
};

/// A port of one of our own clients ("Tonvel", "Tonvel-in", or a name the server made unique
/// from them, "Tonvel-01").
bool ownPort(const char* name) {
    const std::string_view port(name);
    const std::string_view client = port.substr(0, port.find(':'));
    return client == CLIENT_NAME || client.starts_with(std::string(CLIENT_NAME) + "-");
}

/// The input: a client of our own with one input port connected from the chosen port. Its
/// real-time thread hands each event to the sink as it comes.
class InputConnection final : public MidiInputConnection {
  public:
    explicit InputConnection(MidiInputSink& sink) : m_sink(sink) {}

    bool open(const std::string& source) {
        m_client = Client::open(INPUT_CLIENT_NAME);
        if (m_client == nullptr) {
            return false;
        }
        jack_client_t* client = m_client->get();
        m_port = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (m_port == nullptr) {
            return false;
        }
        jack_set_process_callback(client, &InputConnection::process, this);
        m_client->onGone(&InputConnection::shutdown, this);
        return jack_activate(client) == 0 &&
               jack_connect(client, source.c_str(), jack_port_name(m_port)) == 0;
    }

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* c = static_cast<InputConnection*>(self);
        void* buffer = jack_port_get_buffer(c->m_port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                c->m_sink.receive({event.buffer, event.size});
            }
        }
        // The source's program ended or its port went away: the one connection is gone.
        if (jack_port_connected(c->m_port) > 0) {
            c->m_connected = true;
        } else if (c->m_connected && !c->m_lost) {
            c->m_lost = true;
            c->m_sink.lost();
        }
        return 0;
    }

    static void shutdown(void* self) {
        auto* c = static_cast<InputConnection*>(self);
        c->m_sink.lost();
    }

    MidiInputSink& m_sink;
    jack_port_t* m_port = nullptr;
    // Touched by the real-time thread alone.
    bool m_connected = false;
    bool m_lost = false;
    // Last, so that it goes first: the real-time thread touches the members above until then.
    std::unique_ptr<Client> m_client;
};

/// The MIDI ports of the server's other clients of one direction, asked for on a thread of its own:
/// a server that does not answer holds up that thread alone, and the list comes back empty after
/// LIST_TIMEOUT. While such a listing is still waiting, the next ones do not ask again.
/// Asking costs a client of its own, which a server takes tens of milliseconds to admit: a listing
/// under way, or one that came back less than FRESH_FOR ago, answers the calls of that moment
/// (the start-up asks for the count, then for the names).
class PortLister {
  public:
    /// Input ports (JackPortIsInput: the devices) or output ports (the inputs' sources).
    explicit PortLister(unsigned long direction) : m_direction(direction) {}

    /// What the prefetch kept and no open took goes with the backend.
    ~PortLister() { takeKeptClient().reset(); }
    PortLister(const PortLister&) = delete;
    PortLister& operator=(const PortLister&) = delete;

    /// Starts a listing now, for a call soon after (the start-up's, while its windows are made).
    /// It asks through a client named as the output's and keeps it for KEEP_FOR, so that the
    /// start-up's device opens without waiting for the server to admit a second one; when the
    /// start-up opens another backend's device, nothing of ours stays with the server after that.
    void prefetch() { m_recent = start(m_direction, CLIENT_NAME); }

    /// The client the prefetch kept, while its listing is the one in use.
    std::unique_ptr<Client> takeKeptClient() {
        return m_recent && m_recent->done() ? m_recent->takeClient() : nullptr;
    }

    std::vector<std::string> list() {
        if (m_stuck && !m_stuck->done()) {
            return {};
        }
        m_stuck.reset();
        if (!m_recent || m_recent->doneBefore(std::chrono::steady_clock::now() - FRESH_FOR)) {
            m_recent = start(m_direction);
        }
        if (!m_recent->waitFor(LIST_TIMEOUT)) {
            m_stuck = std::move(m_recent);
            std::fprintf(stderr,
                         "tonvel: the JACK server did not answer within %lld s; its ports are "
                         "not listed\n",
                         static_cast<long long>(LIST_TIMEOUT.count()));
            return {};
        }
        return m_recent->ports();
    }

  private:
    static constexpr std::chrono::milliseconds FRESH_FOR{250};
    static constexpr std::chrono::seconds KEEP_FOR{3};

    class Listing {
      public:
        void finish(std::vector<std::string> ports, std::unique_ptr<Client> client) {
            const std::lock_guard lock(m_mutex);
            m_ports = std::move(ports);
            m_client = std::move(client);
            m_done = true;
            m_doneAt = std::chrono::steady_clock::now();
            m_finished.notify_all();
        }
        bool waitFor(std::chrono::seconds timeout) {
            std::unique_lock lock(m_mutex);
            return m_finished.wait_for(lock, timeout, [this] { return m_done; });
        }
        bool done() {
            const std::lock_guard lock(m_mutex);
            return m_done;
        }
        bool doneBefore(std::chrono::steady_clock::time_point moment) {
            const std::lock_guard lock(m_mutex);
            return m_done && m_doneAt < moment;
        }
        std::vector<std::string> ports() {
            const std::lock_guard lock(m_mutex);
            return m_ports;
        }
        std::unique_ptr<Client> takeClient() {
            const std::lock_guard lock(m_mutex);
            std::unique_ptr<Client> client = std::move(m_client);
            m_finished.notify_all();
            return client;
        }
        /// Closes the kept client unless something takes it within `wait`.
        void letGoUnlessTaken(std::chrono::seconds wait) {
            std::unique_ptr<Client> client;
            {
                std::unique_lock lock(m_mutex);
                m_finished.wait_for(lock, wait, [this] { return m_client == nullptr; });
                client = std::move(m_client);
            }
            client.reset();  // the close waits on the server: not under the lock
        }

      private:
        std::mutex m_mutex;
        std::condition_variable m_finished;
        bool m_done = false;
        std::chrono::steady_clock::time_point m_doneAt;
        std::vector<std::string> m_ports;
        std::unique_ptr<Client> m_client;  // kept for an open; closed with the listing
    };

    /// A listing through a client named `keptAs`, kept open, or through a probe of its own.
    static std::shared_ptr<Listing> start(unsigned long direction, const char* keptAs = nullptr) {
        auto listing = std::make_shared<Listing>();
        std::thread([listing, direction, keptAs] {
            std::unique_ptr<Client> client =
                Client::open(keptAs != nullptr ? keptAs : "Tonvel-list");
            if (client == nullptr) {
                listing->finish({}, nullptr);
                return;
            }
            std::vector<std::string> ports = listNow(client->get(), direction);
            if (keptAs == nullptr) {
                client.reset();
            }
            listing->finish(std::move(ports), std::move(client));
            if (keptAs != nullptr) {
                listing->letGoUnlessTaken(KEEP_FOR);
            }
        }).detach();
        return listing;
    }

    static std::vector<std::string> listNow(jack_client_t* probe, unsigned long direction) {
        std::vector<std::string> found;
        const char** ports = jack_get_ports(probe, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
        if (ports != nullptr) {
            for (const char** p = ports; *p != nullptr; ++p) {
                if (!ownPort(*p)) {
                    found.emplace_back(*p);
                }
            }
            jack_free(ports);
        }
        return found;
    }

    unsigned long m_direction;
    std::shared_ptr<Listing> m_recent;
    std::shared_ptr<Listing> m_stuck;
};

class JackBackend final : public MidiBackend {
  public:
    JackBackend() { m_lister.prefetch(); }

    std::vector<std::string> listPorts() override {
        m_ports = m_lister.list();
        return m_ports;
    }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (port >= m_ports.size()) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        auto connection = std::make_unique<Connection>();
        result = connection->open(m_ports[port], m_lister.takeKeptClient());
        return result == BackendResult::Done ? std::move(connection) : nullptr;
    }

    std::vector<std::string> listInputs() override {
        m_sources = m_sourceLister.list();
        return m_sources;
    }

    std::unique_ptr<MidiInputConnection> openInput(std::size_t port, MidiInputSink& sink) override {
        if (port >= m_sources.size()) {
            return nullptr;
        }
        auto connection = std::make_unique<InputConnection>(sink);
        return connection->open(m_sources[port]) ? std::move(connection) : nullptr;
    }

  private:
    QuietJack m_quiet;
    PortLister m_lister{JackPortIsInput};
    PortLister m_sourceLister{JackPortIsOutput};
    std::vector<std::string> m_ports;
    std::vector<std::string> m_sources;
};

}  // namespace

std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& /*config*/) {
    return std::make_unique<JackBackend>();
}

}  // namespace tonvel::jack
