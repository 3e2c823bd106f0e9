#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tonvel {

/// Whole MIDI messages from one writer thread to one reader thread, lock-free and without
/// allocation after construction: each message is a two-byte length, a time the writer gives it
/// and its bytes in a ring. Either side may be a real-time thread.
class MidiQueue {
  public:
    /// The longest message the queue carries.
    static constexpr std::size_t MAX_MESSAGE = 1024;

    /// A ring of at least this many bytes (rounded up to a power of two).
    explicit MidiQueue(std::size_t capacityBytes);
    MidiQueue(const MidiQueue&) = delete;
    MidiQueue& operator=(const MidiQueue&) = delete;

    /// Adds a message whole, or nothing when it is empty, too long or does not fit now. `time`
    /// is the writer's own (when the message is due, in a clock of its choice).
    bool push(const std::uint8_t* bytes, std::size_t size, std::uint64_t time = 0);

    /// Takes the next whole message into `out` (room for MAX_MESSAGE bytes); its size, or 0 when
    /// the queue is empty.
    std::size_t pop(std::uint8_t* out);

    /// The size of the next message without taking it, 0 when the queue is empty.
    std::size_t peekSize() const;
    /// The time of the next message; only when peekSize() is not 0.
    std::uint64_t peekTime() const;
    /// True when every message pushed has been taken; the writer may ask.
    bool empty() const;

  private:
    // Left uninitialised: a ring's pages cost memory only once messages have passed through
    // them (a MIDI input that is never used holds none).
    std::size_t m_mask;  // the ring's size, a power of two, less one
    std::unique_ptr<std::uint8_t[]> m_ring;
    // Running totals of bytes written and read; only their difference is ever used.
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_read{0};
};

}  // namespace tonvel
