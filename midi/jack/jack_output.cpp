#include "midi/jack/jack_output.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace tonvel::jack {

namespace {

constexpr std::size_t QUEUE_BYTES = std::size_t{64} * 1024;
// What was queued before a close goes out within a period or two; a server that stopped taking
// messages is not waited for longer than this.
constexpr std::chrono::milliseconds DRAIN_TIMEOUT{250};
constexpr std::chrono::milliseconds DRAIN_POLL{1};
// A timed message must be queued before the period that holds its due time begins, by a thread
// that may wake late on a busy machine: two periods and this ahead.
constexpr std::chrono::milliseconds LEAD_MARGIN{10};

}  // namespace

OutputConnection::OutputConnection() : m_cycle(QUEUE_BYTES) {}

OutputConnection::~OutputConnection() {
    if (m_client != nullptr) {
        // The note-offs of a close go out before the port goes away.
        const auto end = std::chrono::steady_clock::now() + DRAIN_TIMEOUT;
        while (m_cycle.live() && (!m_cycle.now().empty() || !m_cycle.timed().empty()) &&
               !serverGone() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(DRAIN_POLL);
        }
        // Before the queues go: the real-time thread reads them until then.
        m_client.reset();
    }
}

BackendResult OutputConnection::open(const std::string& destination,
                                     std::unique_ptr<Client> admitted) {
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
    if (jack_connect(m_client->get(), jack_port_name(m_cycle.port()), destination.c_str()) != 0) {
        return BackendResult::NoSuchPort;
    }
    return BackendResult::Done;
}

BackendResult OutputConnection::activate() {
    jack_client_t* client = m_client->get();
    jack_port_t* port =
        jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) {
        return BackendResult::NoMemory;
    }
    m_cycle.attach(client, port);
    jack_set_process_callback(client, &OutputCycle::process, &m_cycle);
    return jack_activate(client) == 0 ? BackendResult::Done : BackendResult::Failed;
}

BackendResult OutputConnection::send(std::span<const std::uint8_t> message) {
    if (message.size() > MidiQueue::MAX_MESSAGE) {
        return BackendResult::BadMessage;
    }
    return !serverGone() && m_cycle.now().push(message.data(), message.size())
               ? BackendResult::Done
               : BackendResult::NotReady;
}

BackendResult OutputConnection::sendAt(std::span<const std::uint8_t> message,
                                       MidiClock::time_point due) {
    if (message.size() > MidiQueue::MAX_MESSAGE) {
        return BackendResult::BadMessage;
    }
    if (serverGone()) {
        return BackendResult::NotReady;
    }
    // The moment on the output's clock.
    const std::int64_t at =
        std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count() -
        m_behind;
    m_lastTimed = std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(at, 0)), m_lastTimed);
    return m_cycle.timed().push(message.data(), message.size(), m_lastTimed)
               ? BackendResult::Done
               : BackendResult::NotReady;
}

std::chrono::nanoseconds OutputConnection::clockBehind() {
    m_behind = m_cycle.behind();
    return std::chrono::nanoseconds(m_behind);
}

std::chrono::nanoseconds OutputConnection::lead() const {
    if (serverGone()) {
        return {};
    }
    jack_client_t* client = m_client->get();
    const std::chrono::duration<double> period(
        static_cast<double>(jack_get_buffer_size(client)) /
        static_cast<double>(std::max<jack_nframes_t>(jack_get_sample_rate(client), 1)));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(2 * period) + LEAD_MARGIN;
}

}  // namespace tonvel::jack
