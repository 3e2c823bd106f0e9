#include "midi/alsa/alsa_backend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

namespace tonvel::alsa {

namespace {

constexpr const char* SEQUENCER_DEVICE = "/dev/snd/seq";
// Large enough for any system-exclusive message the program sends, with room to spare.
constexpr std::size_t ENCODER_BUFFER = 1024;
// The sequencer's queue places a timed message at its time; it needs it only before then, from a
// thread that may wake late on a busy machine.
constexpr std::chrono::milliseconds TIMED_LEAD{20};
// A close lets what is queued go out first, but waits no longer than this.
constexpr std::chrono::milliseconds CLOSE_WAIT{250};
constexpr std::chrono::milliseconds QUEUE_TIMER_SLACK{5};

void silentErrorHandler(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                        const char* /*fmt*/, ...) {}

BackendResult openResult(int error) {
    switch (-error) {
        case ENOENT:
        case ENXIO:
        case EINVAL:
            return BackendResult::NoSuchPort;
        case EBUSY:
        case EPERM:
            return BackendResult::Busy;
        case ENOMEM:
            return BackendResult::NoMemory;
        default:
            return BackendResult::Failed;
    }
}

BackendResult sendResult(int error) {
    if (error >= 0) {
        return BackendResult::Done;
    }
    return error == -EAGAIN ? BackendResult::NotReady : BackendResult::Failed;
}

/// A port of our own connected to the chosen one; what goes out goes to its subscribers: at
/// once, or at its due time by a sequencer queue of its own.
class AlsaConnection final : public MidiConnection {
  public:
    AlsaConnection(snd_seq_t* seq, snd_midi_event_t* encoder, int own, int client, int port)
        : m_seq(seq), m_encoder(encoder), m_own(own), m_client(client), m_port(port) {}

    ~AlsaConnection() override {
        if (m_queue >= 0) {
            // What the queue holds goes out before the port goes (the queue's timer may fire a
            // little after the last due time).
            const auto until =
                std::min(m_lastDue + QUEUE_TIMER_SLACK, MidiClock::now() + CLOSE_WAIT);
            std::this_thread::sleep_until(until);
            snd_seq_free_queue(m_seq, m_queue);
        }
        snd_seq_disconnect_to(m_seq, m_own, m_client, m_port);
        snd_seq_delete_simple_port(m_seq, m_own);
    }

    BackendResult send(std::span<const std::uint8_t> message) override {
        snd_seq_event_t event;
        if (!encode(message, event)) {
            return BackendResult::BadMessage;
        }
        snd_seq_ev_set_direct(&event);
        return sendResult(snd_seq_event_output_direct(m_seq, &event));
    }

    BackendResult sendAt(std::span<const std::uint8_t> message,
                         MidiClock::time_point due) override {
        snd_seq_event_t event;
        if (!encode(message, event)) {
            return BackendResult::BadMessage;
        }
        if (m_queue < 0 && !startQueue()) {
            snd_seq_ev_set_direct(&event);
            return sendResult(snd_seq_event_output_direct(m_seq, &event));
        }
        m_lastDue = std::max(due, m_lastDue);
        // The queue's time of the due time, from the time the queue and the clock were read at.
        const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(m_lastDue - m_anchor, MidiClock::duration{}) + m_anchorQueue);
        snd_seq_real_time_t time{static_cast<unsigned int>(at.count() / 1'000'000'000),
                                 static_cast<unsigned int>(at.count() % 1'000'000'000)};
        snd_seq_ev_schedule_real(&event, static_cast<unsigned char>(m_queue), 0, &time);
        return sendResult(snd_seq_event_output_direct(m_seq, &event));
    }

    std::chrono::nanoseconds lead() const override { return TIMED_LEAD; }

  private:
    bool encode(std::span<const std::uint8_t> message, snd_seq_event_t& event) const {
        if (m_encoder == nullptr || message.size() > ENCODER_BUFFER ||
            !encodeMidiMessage(m_encoder, message.data(), message.size(), event)) {
            return false;
        }
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(m_own));
        snd_seq_ev_set_subs(&event);
        return true;
    }

    /// A queue of the connection's own, running from now; false (and no queue) when the
    /// sequencer has none to give.
    bool startQueue() {
        const int queue = snd_seq_alloc_named_queue(m_seq, "Tonvel");
        if (queue < 0) {
            return false;
        }
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        if (snd_seq_start_queue(m_seq, queue, nullptr) < 0 || snd_seq_drain_output(m_seq) < 0 ||
            snd_seq_get_queue_status(m_seq, queue, status) < 0) {
            snd_seq_free_queue(m_seq, queue);
            return false;
        }
        m_anchor = MidiClock::now();
        const snd_seq_real_time_t* now = snd_seq_queue_status_get_real_time(status);
        m_anchorQueue = std::chrono::seconds(now->tv_sec) + std::chrono::nanoseconds(now->tv_nsec);
        m_queue = queue;
        return true;
    }

    snd_seq_t* m_seq;
    snd_midi_event_t* m_encoder;
    int m_own;
    int m_client;
    int m_port;
    int m_queue = -1;
    MidiClock::time_point m_anchor;            // a moment of the clock,
    std::chrono::nanoseconds m_anchorQueue{};  // and the queue's time then
    MidiClock::time_point m_lastDue;
};

/// The input: a client of its own with one port subscribed to the chosen one, and a thread that
/// turns what arrives back into bytes for the sink. The system's announcements tell it when the
/// source goes away.
class AlsaInputConnection final : public MidiInputConnection {
  public:
    AlsaInputConnection(MidiInputSink& sink, int client, int port)
        : m_sink(sink), m_client(client), m_port(port) {}

    ~AlsaInputConnection() override {
        if (m_thread.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const auto written = ::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (const int fd : m_stop) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_decoder != nullptr) {
            snd_midi_event_free(m_decoder);
        }
        if (m_seq != nullptr) {
            snd_seq_close(m_seq);
        }
    }

    bool open() {
        if (::pipe(m_stop) != 0 ||
            snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            return false;
        }
        snd_seq_set_client_name(m_seq, "Tonvel");
        m_own = snd_seq_create_simple_port(
            m_seq, "Tonvel in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (m_own < 0 || snd_seq_connect_from(m_seq, m_own, m_client, m_port) < 0 ||
            snd_midi_event_new(ENCODER_BUFFER, &m_decoder) < 0) {
            return false;
        }
        snd_midi_event_no_status(m_decoder, 1);
        snd_seq_connect_from(m_seq, m_own, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        m_thread = std::thread([this] { run(); });
        return true;
    }

  private:
    void run() {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = {m_stop[0], POLLIN, 0};
        std::vector<unsigned char> bytes(ENCODER_BUFFER);
        while (::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) {
            if ((fds.back().revents & POLLIN) != 0) {
                return;
            }
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(m_seq, &event) >= 0 && event != nullptr) {
                if (isLoss(*event)) {
                    m_sink.lost();
                    continue;
                }
                if (event->source.client == SND_SEQ_CLIENT_SYSTEM) {
                    continue;
                }
                const long size = snd_midi_event_decode(m_decoder, bytes.data(),
                                                        static_cast<long>(bytes.size()), event);
                if (size > 0) {
                    m_sink.receive({bytes.data(), static_cast<std::size_t>(size)});
                }
            }
        }
    }

    bool isLoss(const snd_seq_event_t& event) const {
        switch (event.type) {
            case SND_SEQ_EVENT_CLIENT_EXIT:
                return event.data.addr.client == m_client;
            case SND_SEQ_EVENT_PORT_EXIT:
                return event.data.addr.client == m_client && event.data.addr.port == m_port;
            case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
                return event.data.connect.sender.client == m_client &&
                       event.data.connect.sender.port == m_port;
            default:
                return false;
        }
    }

    MidiInputSink& m_sink;
    int m_client;
    int m_port;
    snd_seq_t* m_seq = nullptr;
    snd_midi_event_t* m_decoder = nullptr;
    int m_own = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

class AlsaBackend final : public MidiBackend {
  public:
    explicit AlsaBackend(snd_seq_t* seq) : m_seq(seq) {
        snd_seq_set_client_name(m_seq, "Tonvel");
        m_self = snd_seq_client_id(m_seq);
        snd_midi_event_new(ENCODER_BUFFER, &m_encoder);
    }

    ~AlsaBackend() override {
        if (m_encoder != nullptr) {
            snd_midi_event_free(m_encoder);
        }
        snd_seq_close(m_seq);
    }

    std::vector<std::string> listPorts() override {
        return listPortsWith(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, m_ports);
    }

    std::vector<std::string> listInputs() override {
        return listPortsWith(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, m_sources);
    }

    std::unique_ptr<MidiInputConnection> openInput(std::size_t index,
                                                   MidiInputSink& sink) override {
        if (index >= m_sources.size()) {
            return nullptr;
        }
        auto connection = std::make_unique<AlsaInputConnection>(sink, m_sources[index].client,
                                                                m_sources[index].port);
        return connection->open() ? std::move(connection) : nullptr;
    }

    std::unique_ptr<MidiConnection> open(std::size_t index, BackendResult& result) override {
        if (index >= m_ports.size()) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        const Destination& dest = m_ports[index];
        const int own = snd_seq_create_simple_port(
            m_seq, "Tonvel", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (own < 0) {
            result = openResult(own);
            return nullptr;
        }
        const int connected = snd_seq_connect_to(m_seq, own, dest.client, dest.port);
        if (connected < 0) {
            snd_seq_delete_simple_port(m_seq, own);
            result = openResult(connected);
            return nullptr;
        }
        result = BackendResult::Done;
        return std::make_unique<AlsaConnection>(m_seq, m_encoder, own, dest.client, dest.port);
    }

  private:
    struct Destination {
        int client;
        int port;
    };

    /// The ports of other programs that have the capabilities wanted, by name, their addresses
    /// in `found`. Our own clients (this one, and an input's, both "Tonvel") are left out.
    std::vector<std::string> listPortsWith(unsigned wanted, std::vector<Destination>& found) {
        found.clear();
        std::vector<std::string> names;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        // Clients and their ports come in ascending number order, which keeps the list stable.
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int clientId = snd_seq_client_info_get_client(client);
            if (clientId == m_self ||
                std::string_view(snd_seq_client_info_get_name(client)) == "Tonvel") {
                continue;
            }
            snd_seq_port_info_set_client(port, clientId);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                    continue;
                }
                found.push_back({clientId, snd_seq_port_info_get_port(port)});
                names.emplace_back(snd_seq_port_info_get_name(port));
            }
        }
        return names;
    }

    snd_seq_t* m_seq;
    int m_self = -1;
    snd_midi_event_t* m_encoder = nullptr;
    std::vector<Destination> m_ports;
    std::vector<Destination> m_sources;
};

}  // namespace

bool encodeMidiMessage(snd_midi_event_t* encoder, const std::uint8_t* bytes, std::size_t size,
                       snd_seq_event_t& event) {
    if (size == 0) {
        return false;
    }
    snd_midi_event_reset_encode(encoder);
    snd_seq_ev_clear(&event);
    const long used = snd_midi_event_encode(encoder, bytes, static_cast<long>(size), &event);
    return used == static_cast<long>(size) && event.type != SND_SEQ_EVENT_NONE;
}

std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& /*config*/) {
    // Without a sequencer there is nothing to list, and nothing to say about it.
    if (::access(SEQUENCER_DEVICE, R_OK | W_OK) != 0) {
        return nullptr;
    }
    snd_lib_error_set_handler(&silentErrorHandler);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) {
        return nullptr;
    }
    return std::make_unique<AlsaBackend>(seq);
}

}  // namespace tonvel::alsa
