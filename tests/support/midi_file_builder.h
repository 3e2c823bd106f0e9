#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi_file_writer.h"

namespace tonvel::test {

/// Builds the bytes of a Standard MIDI File the way a sequencer writes one.
class MidiFileBuilder {
  public:
    using Bytes = std::vector<std::uint8_t>;

    /// A header of the format and division given (ticks a quarter note, or an SMPTE word).
    MidiFileBuilder(int format, std::uint16_t division) : m_format(format), m_division(division) {}

    /// Starts a new track; the events that follow go into it.
    MidiFileBuilder& track() {
        m_tracks.emplace_back();
        return *this;
    }
    /// An event after `delta` ticks: its bytes as they stand in the file (running status, meta
    /// and system-exclusive framing included).
    MidiFileBuilder& event(std::uint32_t delta, const Bytes& bytes) {
        Bytes& t = m_tracks.back();
        quantity(t, delta);
        t.insert(t.end(), bytes.begin(), bytes.end());
        return *this;
    }
    MidiFileBuilder& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter) {
        return event(delta,
                     {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
                      static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
                      static_cast<std::uint8_t>(microsecondsPerQuarter)});
    }
    /// A system-exclusive message F0 ... F7 as a file holds it: F0, the length, the rest.
    MidiFileBuilder& sysex(std::uint32_t delta, const Bytes& message) {
        Bytes framed{0xF0};
        quantity(framed, static_cast<std::uint32_t>(message.size() - 1));
        framed.insert(framed.end(), message.begin() + 1, message.end());
        return event(delta, framed);
    }
    MidiFileBuilder& endOfTrack(std::uint32_t delta = 0) {
        return event(delta, {0xFF, 0x2F, 0x00});
    }

    Bytes bytes(int declaredTracks = -1) const {
        Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
        const int count = declaredTracks >= 0 ? declaredTracks : static_cast<int>(m_tracks.size());
        for (const int value : {m_format, count, static_cast<int>(m_division)}) {
            out.push_back(static_cast<std::uint8_t>(value >> 8));
            out.push_back(static_cast<std::uint8_t>(value));
        }
        for (const Bytes& t : m_tracks) {
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            const auto size = static_cast<std::uint32_t>(t.size());
            for (const int shift : {24, 16, 8, 0}) {
                out.push_back(static_cast<std::uint8_t>(size >> shift));
            }
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }

    static void quantity(Bytes& out, std::uint32_t value) { appendQuantity(out, value); }

  private:
    int m_format;
    std::uint16_t m_division;
    std::vector<Bytes> m_tracks;
};

}  // namespace tonvel::test
