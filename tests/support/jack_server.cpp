#include "support/jack_server.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/recording_driver.h"

namespace tonvel::test {

namespace {

void quiet(const char*) {}

// JACK keeps a small table of server names in shared memory, and a server that was killed
// leaves its row behind: the tests share a few names, each held through a lock file while in
// use, so that rows are reused rather than filled up.
constexpr int NAME_SLOTS = 4;

std::string claimName(int& lockFd) {
    for (int round = 0; round < 600; ++round) {
        for (int slot = 0; slot < NAME_SLOTS; ++slot) {
            const std::string lock = "/tmp/tonvel-test-jack-" + std::to_string(slot) + ".lock";
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lockFd = fd;
                return "tonvel-test-" + std::to_string(slot);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::usleep(100000);
    }
    lockFd = -1;
    return "tonvel-test-" + std::to_string(::getpid());
}

}  // namespace

JackServer::JackServer(int periodFrames, int sampleRate)
    : m_name(claimName(m_lockFd)), m_period(periodFrames), m_rate(sampleRate) {
    ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
}

JackServer::~JackServer() {
    stop();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

bool jackAnswers(const std::string& port, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{"jack_lsp"};
    if (!port.empty()) {
        argv.push_back(port);
    }
    const auto listed = runCommand(argv, {}, timeout);
    if (!listed) {
        return false;
    }
    if (port.empty()) {
        return true;
    }
    std::istringstream lines(*listed);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == port) {
            return true;
        }
    }
    return false;
}

bool JackServer::start() {
    // A server that died at its start (its name still held by one going down, say) is tried
    // again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ChildProcess::Options options;
        options.stderrPath = "/tmp/" + m_name + ".log";
        m_process = std::make_unique<ChildProcess>(
            // A long client time-out: on a loaded test machine a slow client must not be dropped.
            std::vector<std::string>{"jackd", "--no-realtime", "--sync", "-t", "20000", "-n",
                                     m_name, "-d", "dummy", "-r", std::to_string(m_rate), "-p",
                                     std::to_string(m_period)},
            options);
        if (waitUntil([&] { return jackAnswers() || !m_process->running(); },
                      std::chrono::seconds(15), std::chrono::milliseconds(50)) &&
            m_process->running()) {
            return true;
        }
        m_process.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

void JackServer::freeze() {
    if (m_process) {
        ::kill(m_process->pid(), SIGSTOP);
    }
}

void JackServer::thaw() {
    if (m_process) {
        ::kill(m_process->pid(), SIGCONT);
    }
}

void JackServer::stop() {
    if (m_process) {
        // A server that ends cleanly gives its row of the name table back.
        m_process->stop(SIGTERM, std::chrono::seconds(10));
        m_process.reset();
    }
}

void JackServer::kill() {
    if (m_process) {
        m_process->stop(SIGKILL, std::chrono::seconds(10));
        m_process.reset();
    }
}

MidiReceiver::MidiReceiver(const std::string& clientName) {
    jack_status_t status{};
    m_client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (m_client == nullptr) {
        return;
    }
    m_port = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &MidiReceiver::process, this);
    if (m_port == nullptr || jack_activate(m_client) != 0) {
        jack_client_close(m_client);
        m_client = nullptr;
    }
}

MidiReceiver::~MidiReceiver() {
    if (m_client != nullptr) {
        jack_client_close(m_client);
    }
}

std::string MidiReceiver::portName() const {
    return m_port != nullptr ? jack_port_name(m_port) : "";
}

int MidiReceiver::process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<MidiReceiver*>(self);
    void* buffer = jack_port_get_buffer(r->m_port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    const jack_time_t now = jack_get_time();
    const jack_nframes_t cycle = jack_last_frame_time(r->m_client);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        const std::size_t at = r->m_count.load(std::memory_order_relaxed);
        if (at >= CAPACITY || jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        Slot& slot = r->m_slots[at];
        slot.size = std::min(event.size, sizeof slot.bytes);
        std::copy_n(event.buffer, slot.size, slot.bytes);
        slot.time = now;
        slot.cycle = cycle;
        slot.placed = jack_frames_to_time(r->m_client, cycle + event.time);
        slot.frame = cycle + event.time;
        r->m_count.store(at + 1, std::memory_order_release);
    }
    return 0;
}

std::vector<std::string> MidiReceiver::messages() {
    std::vector<std::string> out;
    for (const auto& [message, time] : timedMessages()) {
        out.push_back(message);
    }
    return out;
}

template <typename Time>
std::vector<std::pair<std::string, Time>> MidiReceiver::messagesWith(Time Slot::*time) {
    std::vector<std::pair<std::string, Time>> out;
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = m_first.load(std::memory_order_acquire); i < count; ++i) {
        out.emplace_back(hexBytes(m_slots[i].bytes, m_slots[i].size), m_slots[i].*time);
    }
    return out;
}

std::vector<std::pair<std::string, jack_time_t>> MidiReceiver::timedMessages() {
    return messagesWith(&Slot::time);
}

std::vector<std::pair<std::string, jack_nframes_t>> MidiReceiver::cycledMessages() {
    return messagesWith(&Slot::cycle);
}

std::vector<std::pair<std::string, jack_time_t>> MidiReceiver::placedMessages() {
    return messagesWith(&Slot::placed);
}

std::vector<std::pair<std::string, jack_nframes_t>> MidiReceiver::framedMessages() {
    return messagesWith(&Slot::frame);
}

void MidiReceiver::clear() {
    m_first.store(m_count.load(std::memory_order_acquire));
}

MidiSender::MidiSender(const std::string& clientName) {
    jack_status_t status{};
    m_client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (m_client == nullptr) {
        return;
    }
    m_port = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_client, &MidiSender::process, this);
    if (m_port == nullptr || jack_activate(m_client) != 0) {
        jack_client_close(m_client);
        m_client = nullptr;
    }
}

MidiSender::~MidiSender() {
    if (m_client != nullptr) {
        jack_client_close(m_client);
    }
}

std::string MidiSender::portName() const {
    return m_port != nullptr ? jack_port_name(m_port) : "";
}

bool MidiSender::send(const std::vector<std::uint8_t>& bytes) {
    return m_queue.push(bytes.data(), bytes.size());
}

std::vector<jack_nframes_t> MidiSender::sentCycles() {
    const std::size_t count = std::min(m_sent.load(std::memory_order_acquire), m_cycles.size());
    return {m_cycles.begin(), m_cycles.begin() + static_cast<long>(count)};
}

std::vector<jack_time_t> MidiSender::sentTimes() {
    const std::size_t count = std::min(m_sent.load(std::memory_order_acquire), m_times.size());
    return {m_times.begin(), m_times.begin() + static_cast<long>(count)};
}

int MidiSender::process(jack_nframes_t frames, void* self) {
    auto* s = static_cast<MidiSender*>(self);
    void* buffer = jack_port_get_buffer(s->m_port, frames);
    jack_midi_clear_buffer(buffer);
    const jack_time_t now = jack_get_time();
    while (const std::size_t size = s->m_queue.peekSize()) {
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
        if (event == nullptr) {
            break;
        }
        s->m_queue.pop(event);
        const std::size_t n = s->m_sent.load(std::memory_order_relaxed);
        if (n < s->m_times.size()) {
            s->m_times[n] = now;
            s->m_cycles[n] = jack_last_frame_time(s->m_client);
        }
        s->m_sent.store(n + 1, std::memory_order_release);
    }
    return 0;
}

}  // namespace tonvel::test
