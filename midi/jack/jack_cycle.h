#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/backend.h"
#include "midi/midi_queue.h"

namespace tonvel::jack {

// What runs on JACK's real-time thread, once a period: no allocation, no lock, no call that
// waits. Each side is shared with the thread that owns the connection only through the
// lock-free queues and atomics here.

/// An output's period: what was sent at once leads it, then what is due in it, at its frame.
///
/// The output keeps its own clock, its frames, tied each period to the server's estimate of when
/// the period began: while the server runs, the output's clock keeps with the steady clock (or
/// with a sound card that drifts apart from it). When the server stood still, its frames did
/// too: the output's clock goes on from where it stood, behind the steady clock by that time,
/// and the frames alone keep it until the server's estimate has settled again. A timed message
/// carries its due time on the output's clock, so that what was due while it stood still comes
/// after it, in order and at its distances.
class OutputCycle {
  public:
    explicit OutputCycle(std::size_t queueBytes) : m_queue(queueBytes), m_timed(queueBytes) {}

    /// Before the client is activated.
    void attach(jack_client_t* client, jack_port_t* port) {
        m_client = client;
        m_port = port;
        m_rate = std::max<jack_nframes_t>(jack_get_sample_rate(client), 1);
    }
    jack_port_t* port() const { return m_port; }

    /// Sent at once, in the next period.
    MidiQueue& now() { return m_queue; }
    /// Sent at their due times on the output's clock (nanoseconds of the steady clock's epoch).
    MidiQueue& timed() { return m_timed; }
    /// Whether the port's connection has taken effect: what is queued reaches someone.
    bool live() const { return m_live.load(std::memory_order_acquire); }
    /// How far the output's clock stood behind the steady clock in the last period, in
    /// nanoseconds.
    std::int64_t behind() const { return m_published.load(std::memory_order_acquire); }

    /// JACK's process callback; `self` is the OutputCycle.
    static int process(jack_nframes_t frames, void* self);

  private:
    /// Follows the output's clock at the start of a period.
    void keepTime(jack_nframes_t frames);
    /// Ties this period's first frame to a moment of the output's clock.
    void tie(std::int64_t moment);
    /// The frame, counted as m_frame is, of a moment of the output's clock.
    std::int64_t frameOf(std::int64_t moment) const;

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    jack_nframes_t m_rate = 1;
    MidiQueue m_queue;
    MidiQueue m_timed;
    std::atomic<bool> m_live{false};  // set by the real-time thread, lock-free
    std::atomic<std::int64_t> m_published{0};
    // The real-time thread's alone.
    bool m_tied = false;
    std::int64_t m_frame = 0;        // this period's first frame, counted from the first period's
    jack_nframes_t m_lastStart = 0;  // the server's frame time of this period's start
    std::int64_t m_tiedFrame = 0;
    std::int64_t m_tiedAt = 0;  // the output's clock at the tied frame, in nanoseconds
    std::int64_t m_behind = 0;  // the steady clock less the output's
    bool m_settling = false;    // the server stood still, and its estimate is off still
    int m_settledPeriods = 0;
    std::int64_t m_lastDrift = 0;
    std::int64_t m_behindBefore = 0;  // before it stood still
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
