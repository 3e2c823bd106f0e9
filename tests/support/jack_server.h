#pragma once

#include <jack/jack.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonvel::test {

/// A JACK server of the test's own on the dummy driver, under a name no other test uses. The
/// test process talks to it through JACK_DEFAULT_SERVER, which the constructor sets.
class JackServer {
  public:
    explicit JackServer(int periodFrames = 128, int sampleRate = 48000);
    ~JackServer();

    /// Starts the server and waits until a client can connect.
    bool start();
    void stop();
    const std::string& name() const { return m_name; }
    int periodFrames() const { return m_period; }
    int sampleRate() const { return m_rate; }

  private:
    std::string m_name;
    int m_period;
    int m_rate;
    std::unique_ptr<ChildProcess> m_process;
};

/// A client with one MIDI input port that keeps every message it receives as hex text
/// ("90 3C 64"), with the time it arrived (jack_get_time, microseconds).
class MidiReceiver {
  public:
    explicit MidiReceiver(const std::string& clientName = "receiver");
    ~MidiReceiver();

    bool ok() const { return m_client != nullptr; }
    std::string portName() const;
    std::vector<std::string> messages();
    std::vector<std::pair<std::string, jack_time_t>> timedMessages();
    void clear();

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, jack_time_t>> m_received;
};

}  // namespace tonvel::test
