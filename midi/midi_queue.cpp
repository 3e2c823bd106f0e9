/*
 * Passes whole messages from one writer to one reader through a power-of-two byte ring. Each
 * record holds a little-endian two-byte size, an eight-byte time and the message bytes. push
 * writes the record, then publishes it by storing m_written with release. peekSize, peekTime and
 * pop read only after an acquire of that counter, and pop frees the room by advancing m_read.
 */
#include "midi/midi_queue.h"

#include <algorithm>
#include <bit>

namespace tonvel {

namespace {
constexpr std::size_t SIZE_BYTES = 2;
constexpr std::size_t TIME_BYTES = 8;
constexpr std::size_t HEADER = SIZE_BYTES + TIME_BYTES;
}  // namespace

// A capacity of 100 rounds to a 128-byte ring with mask 127; anything below HEADER + 1, 0
// included, gives a 16-byte ring.
MidiQueue::MidiQueue(std::size_t capacityBytes)
    : m_mask(std::bit_ceil(std::max<std::size_t>(capacityBytes, HEADER + 1)) - 1),
      m_ring(std::make_unique_for_overwrite<std::uint8_t[]>(m_mask + 1)) {}

bool MidiQueue::push(const std::uint8_t* bytes, std::size_t size, std::uint64_t time) {
    const std::size_t written = m_written.load(std::memory_order_relaxed);
    const std::size_t read = m_read.load(std::memory_order_acquire);
    // Free room is the ring size less the unsigned difference of the running totals, which stays
    // correct when they wrap. In a 16-byte ring, an empty queue accepts one message of at most 6
    // bytes.
    if (size == 0 || size > MAX_MESSAGE || m_mask + 1 - (written - read) < HEADER + size) {
        return false;
    }
    m_ring[written & m_mask] = static_cast<std::uint8_t>(size & 0xFF);
    m_ring[(written + 1) & m_mask] = static_cast<std::uint8_t>(size >> 8);
    for (std::size_t i = 0; i < TIME_BYTES; ++i) {
        m_ring[(written + SIZE_BYTES + i) & m_mask] = static_cast<std::uint8_t>(time >> (8 * i));
    }
    for (std::size_t i = 0; i < size; ++i) {
        m_ring[(written + HEADER + i) & m_mask] = bytes[i];
    }
    // The message becomes visible whole, header and bytes together.
    m_written.store(written + HEADER + size, std::memory_order_release);
    return true;
}

std::size_t MidiQueue::peekSize() const {
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    const std::size_t written = m_written.load(std::memory_order_acquire);
    // Fewer than HEADER pending bytes means no record is there; since push refuses size 0, a real
    // record never reads as 0.
    if (written - read < HEADER) {
        return 0;
    }
    return m_ring[read & m_mask] | (std::size_t{m_ring[(read + 1) & m_mask]} << 8);
}

std::uint64_t MidiQueue::peekTime() const {
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    std::uint64_t time = 0;
    for (std::size_t i = 0; i < TIME_BYTES; ++i) {
        time |= std::uint64_t{m_ring[(read + SIZE_BYTES + i) & m_mask]} << (8 * i);
    }
    return time;
}

bool MidiQueue::empty() const {
    return m_read.load(std::memory_order_acquire) == m_written.load(std::memory_order_acquire);
}

std::size_t MidiQueue::pop(std::uint8_t* out) {
    const std::size_t size = peekSize();
    if (size == 0) {
        return 0;
    }
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = m_ring[(read + HEADER + i) & m_mask];
    }
    m_read.store(read + HEADER + size, std::memory_order_release);
    return size;
}

}  // namespace tonvel
