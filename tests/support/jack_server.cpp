#include "support/jack_server.h"

#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "support/recording_driver.h"

namespace tonvel::test {

namespace {
std::atomic<int> g_servers{0};
void quiet(const char*) {}
}  // namespace

JackServer::JackServer(int periodFrames, int sampleRate)
    : m_name("tonvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_servers++)),
      m_period(periodFrames),
      m_rate(sampleRate) {
    ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
}

JackServer::~JackServer() {
    stop();
}

bool JackServer::start() {
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", m_name, "-d", "dummy", "-r",
                                 std::to_string(m_rate), "-p", std::to_string(m_period)},
        ChildProcess::Options{});
    return waitUntil(
        [] {
            jack_status_t status{};
            jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
            if (probe == nullptr) {
                return false;
            }
            jack_client_close(probe);
            return true;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
}

void JackServer::stop() {
    if (m_process) {
        m_process->stop(SIGTERM);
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
    // A test's receiver: the lock is fine here, nothing else waits on it for long.
    std::lock_guard<std::mutex> lock(r->m_mutex);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0) {
            r->m_received.emplace_back(hexBytes(event.buffer, event.size), now);
        }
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

std::vector<std::pair<std::string, jack_time_t>> MidiReceiver::timedMessages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void MidiReceiver::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

}  // namespace tonvel::test
