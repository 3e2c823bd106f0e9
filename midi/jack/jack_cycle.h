#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstddef>

#include "midi/backend.h"
#include "midi/midi_queue.h"

namespace tonvel::jack {

// What runs on JACK's real-time thread, once a period: no allocation, no lock, no call that
// waits. Each side is shared with the thread that owns the connection only through the
// lock-free queues and atomics here.

/// An output's period: what was sent at once leads it, then what is due in it, at its frame.
class OutputCycle {
  public:
    explicit OutputCycle(std::size_t queueBytes) : m_queue(queueBytes), m_timed(queueBytes) {}

    /// Before the client is activated.
    void attach(jack_client_t* client, jack_port_t* port) {
        m_client = client;
        m_port = port;
    }
    jack_port_t* port() const { return m_port; }

    /// Sent at once, in the next period.
    MidiQueue& now() { return m_queue; }
    /// Sent at their due times, in the server's clock.
    MidiQueue& timed() { return m_timed; }
    /// Whether the port's connection has taken effect: what is queued reaches someone.
    bool live() const { return m_live.load(std::memory_order_acquire); }

    /// JACK's process callback; `self` is the OutputCycle.
    static int process(jack_nframes_t frames, void* self);

  private:
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    MidiQueue m_queue;
    MidiQueue m_timed;
    std::atomic<bool> m_live{false};  // set by the real-time thread, lock-free
};

/// An input's period: each event goes to the sink as it comes.
class InputCycle {
  public:
    explicit InputCycle(MidiInputSink& sink) : m_sink(sink) {}

    /// Before the client is activated.
    void attach(jack_port_t* port) { m_port = port; }
    jack_port_t* port() const { return m_port; }

    /// JACK's process callback; `self` is the InputCycle.
    static int process(jack_nframes_t frames, void* self);
    /// libjack's call when the server goes away.
    static void shutdown(void* self);

  private:
    MidiInputSink& m_sink;
    jack_port_t* m_port = nullptr;
    // Touched by the real-time thread alone.
    bool m_connected = false;
    bool m_lost = false;
};

}  // namespace tonvel::jack
