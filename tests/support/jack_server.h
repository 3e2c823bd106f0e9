#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_queue.h"
#include "support/child_process.h"

namespace tonvel::test {

/// Whether this process's JACK server (JACK_DEFAULT_SERVER) answers and, when `port` is named,
/// has that port. jack_lsp asks, in a child process that is given up after `timeout`: libjack's
/// calls have no time-out of their own, and a probe client opened in the test process once held a
/// test's set-up until ctest ended it.
bool jackAnswers(const std::string& port = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// A JACK server of the test's own on the dummy driver, under a name no other test uses. The
/// test process talks to it through JACK_DEFAULT_SERVER, which the constructor sets.
class JackServer {
  public:
    explicit JackServer(int periodFrames = 128, int sampleRate = 48000);
    ~JackServer();

    /// Starts the server and waits until a client can connect.
    bool start();
    void stop();
    /// Kills the server's process (SIGKILL), as a crash would end it.
    void kill();
    /// Stops the server's process (SIGSTOP) so that it answers nobody, and lets it go on.
    void freeze();
    void thaw();
    const std::string& name() const { return m_name; }
    int periodFrames() const { return m_period; }
    /// The period of the next start.
    void setPeriodFrames(int frames) { m_period = frames; }
    int sampleRate() const { return m_rate; }

  private:
    int m_lockFd = -1;
    std::string m_name;
    int m_period;
    int m_rate;
    std::unique_ptr<ChildProcess> m_process;
};

/// A client with one MIDI input port that keeps every message it receives as hex text
/// ("90 3C 64"), with the time it arrived (jack_get_time, microseconds). Its process callback
/// takes no lock, so that reading never holds up the server.
class MidiReceiver {
  public:
    explicit MidiReceiver(const std::string& clientName = "receiver");
    ~MidiReceiver();

    bool ok() const { return m_client != nullptr; }
    std::string portName() const;
    std::vector<std::string> messages();
    std::vector<std::pair<std::string, jack_time_t>> timedMessages();
    /// The same with the cycle each arrived in (the frame time at the cycle's start).
    std::vector<std::pair<std::string, jack_nframes_t>> cycledMessages();
    /// The same with the moment of the frame each arrived at (the cycle's start and the event's
    /// offset in it), in the server's clock as it mapped frames to time in that cycle.
    std::vector<std::pair<std::string, jack_time_t>> placedMessages();
    /// The same with the frame each arrived at (the cycle's start and the event's offset in it).
    std::vector<std::pair<std::string, jack_nframes_t>> framedMessages();
    void clear();
    /// The server's frame time now, as the frames of framedMessages() count.
    jack_nframes_t frameNow() const { return jack_frame_time(m_client); }

  private:
    static int process(jack_nframes_t frames, void* self);

    struct Slot {
        std::uint8_t bytes[32];
        std::size_t size;
        jack_time_t time;
        jack_nframes_t cycle;
        jack_time_t placed;
        jack_nframes_t frame;
    };
    static constexpr std::size_t CAPACITY = 1 << 16;

    /// Each message so far, with one of the times its slot holds.
    template <typename Time>
    std::vector<std::pair<std::string, Time>> messagesWith(Time Slot::*time);

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<Slot> m_slots = std::vector<Slot>(CAPACITY);
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::size_t> m_first{0};
};

/// A client with one MIDI output port ("<name>:out") that plays what the test gives it: each
/// send() is one event, its bytes as they are (running status and all), as many per period as
/// the port's buffer takes, the rest in the next. Each event's time of leaving (jack_get_time)
/// is kept.
class MidiSender {
  public:
    explicit MidiSender(const std::string& clientName = "sender");
    ~MidiSender();

    bool ok() const { return m_client != nullptr; }
    std::string portName() const;
    /// Queues one event; false when the queue is full.
    bool send(const std::vector<std::uint8_t>& bytes);
    /// True when everything queued has gone out.
    bool idle() const { return m_queue.empty(); }
    /// The times the events left, in order.
    std::vector<jack_time_t> sentTimes();
    /// The cycles they left in (the frame time at each cycle's start), in order.
    std::vector<jack_nframes_t> sentCycles();

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    MidiQueue m_queue{std::size_t{1} << 20};
    std::vector<jack_time_t> m_times = std::vector<jack_time_t>(1 << 16);
    std::vector<jack_nframes_t> m_cycles = std::vector<jack_nframes_t>(1 << 16);
    std::atomic<std::size_t> m_sent{0};
};

}  // namespace tonvel::test
