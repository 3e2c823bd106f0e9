/*
 * Carries whole messages through a JACK ring buffer, each as a two-byte little-endian length then
 * its bytes. push writes them, and peekSize and pop read them back only once complete. A null ring
 * buffer, from a failed create, makes push fail and the queue read as empty.
 */
#include "midi/jack/midi_queue.h"

namespace tonvel {

namespace {
constexpr std::size_t HEADER = 2;
}

MidiQueue::MidiQueue(std::size_t capacityBytes) : m_ring(jack_ringbuffer_create(capacityBytes)) {}

MidiQueue::~MidiQueue() {
    if (m_ring != nullptr) {
        jack_ringbuffer_free(m_ring);
    }
}

// Space for header and bytes is checked first, so a message is written whole or not at all; a
// 3-byte note-on needs 5 free bytes.
bool MidiQueue::push(const std::uint8_t* bytes, std::size_t size) {
    if (m_ring == nullptr || size == 0 || size > MAX_MESSAGE ||
        jack_ringbuffer_write_space(m_ring) < HEADER + size) {
        return false;
    }
    // e.g. a 300-byte message gets the header 2C 01.
    const std::uint8_t header[HEADER] = {static_cast<std::uint8_t>(size & 0xFF),
                                         static_cast<std::uint8_t>(size >> 8)};
    jack_ringbuffer_write(m_ring, reinterpret_cast<const char*>(header), HEADER);
    jack_ringbuffer_write(m_ring, reinterpret_cast<const char*>(bytes), size);
    return true;
}

std::size_t MidiQueue::peekSize() const {
    if (m_ring == nullptr || jack_ringbuffer_read_space(m_ring) < HEADER) {
        return 0;
    }
    std::uint8_t header[HEADER];
    jack_ringbuffer_peek(m_ring, reinterpret_cast<char*>(header), HEADER);
    const std::size_t size = header[0] | (std::size_t{header[1]} << 8);
    // The writer puts the header in before the bytes: a message counts once it is whole.
    return jack_ringbuffer_read_space(m_ring) >= HEADER + size ? size : 0;
}

// A message whose bytes are still being written counts as not empty, though pop still returns 0.
bool MidiQueue::empty() const {
    return m_ring == nullptr || jack_ringbuffer_read_space(m_ring) == 0;
}

// `out` must hold the peeked size, which push kept at most MAX_MESSAGE.
std::size_t MidiQueue::pop(std::uint8_t* out) {
    const std::size_t size = peekSize();
    if (size == 0) {
        return 0;
    }
    // The header was only peeked, so it is skipped here before the bytes are read.
    jack_ringbuffer_read_advance(m_ring, HEADER);
    jack_ringbuffer_read(m_ring, reinterpret_cast<char*>(out), size);
    return size;
}

}  // namespace tonvel
