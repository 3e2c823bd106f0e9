#pragma once

#include <semaphore.h>

#include <atomic>
#include <bitset>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "midi/backend.h"
#include "midi/midi_out_driver.h"
#include "midi/midi_queue.h"
#include "midi/midi_stream.h"

namespace tonvel {

/// Plays what a MIDI input receives on the output in use: every channel voice message, from any
/// channel, goes out on channel 1; real-time and system-exclusive messages stay behind. It keeps
/// the notes it started, so that a change of output or input, a lost input or the end never
/// leaves one sounding.
///
/// The input's thread only queues the bytes (no lock, no allocation); a thread of the thru's own
/// plays them, taking the driver's calls one at a time with the window's.
class MidiThru final : public MidiInputSink {
  public:
    /// A key that lights (true) or goes dark, by MIDI note; called on the thru's thread, or on
    /// the caller's for the notes that setOutput, releaseHeld and a lost input end.
    using KeyListener = std::function<void(int note, bool on)>;

    explicit MidiThru(MidiOutDriver& driver, KeyListener keys = {});
    ~MidiThru() override;
    MidiThru(const MidiThru&) = delete;
    MidiThru& operator=(const MidiThru&) = delete;

    /// Starts the thread that plays what comes in; without it deliverPending does the work.
    void start();

    void receive(std::span<const std::uint8_t> bytes) override;
    void lost() override;

    /// Where the notes go from now on, none for nowhere. The notes held on the old output end
    /// there first.
    void setOutput(std::optional<MidiOutHandle> output);
    /// Ends the held notes on the output (a note-off each, then the sustain pedal if it is down)
    /// and forgets what the input sent and was not played yet, and a message half received: for
    /// a new input, once the old one is closed.
    void releaseHeld();
    /// Plays what has been received so far.
    void deliverPending();

    /// Messages the queue had no room for since the start (a burst beyond any player's).
    std::size_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

  private:
    void play(const ChannelMessage& message);
    void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    /// Lights a key the input played, or darkens it, and tells the listener.
    void light(std::uint8_t note, bool on);
    void endHeld();

    MidiOutDriver& m_driver;
    KeyListener m_keys;
    MidiQueue m_received;
    std::atomic<bool> m_lost{false};
    std::atomic<std::size_t> m_dropped{0};
    sem_t m_wake{};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;

    std::mutex m_mutex;  // what follows: the thru's thread and the window's both use it
    std::optional<MidiOutHandle> m_output;
    std::bitset<128> m_held;  // notes started on the output
    std::bitset<128> m_lit;   // keys lit by the input
    bool m_pedal = false;
    MidiStreamParser m_parser;
};

}  // namespace tonvel
