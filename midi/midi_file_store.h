#pragma once

// How the MIDI-file reader fills an event list in place; for midi_file.cpp alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "midi/midi_file_events.h"

namespace tonvel {

/// The reader's way into the event list's storage, which it fills in place.
struct MidiFileEventsAccess {
    using Stored = MidiFileEvents::Stored;
    static constexpr std::size_t INLINE_BYTES = MidiFileEvents::INLINE_BYTES;
    static std::vector<Stored>& events(MidiFileEvents& list) { return list.m_events; }
    static std::vector<std::uint8_t>& longBytes(MidiFileEvents& list) { return list.m_long; }
};

/// What the tracks' reading leaves, in two passes over the same bytes: the first counts the
/// events and the bytes of long messages (and finds whatever is broken), the second stores them
/// in room made for exactly that many. While the tracks are read, an event's time is its tick,
/// kept exactly (ticks stay far below 2^53).
class EventCounting {
  public:
    std::size_t count() const { return m_count; }
    std::size_t longBytes() const { return m_longPeak; }

    void message(double, std::span<const std::uint8_t>) { ++m_count; }
    void tempo(double, std::uint32_t) { ++m_count; }
    void endOfTrack(double) { ++m_count; }
    void sysexStart() {
        m_pending = 1;
        m_longPeak = std::max(m_longPeak, m_long + m_pending);
    }
    void sysexAppend(std::span<const std::uint8_t> data) {
        m_pending += data.size();
        m_longPeak = std::max(m_longPeak, m_long + m_pending);
    }
    void sysexDone(double) {
        if (m_pending > MidiFileEventsAccess::INLINE_BYTES) {
            m_long += m_pending;
        }
        m_pending = 0;
        ++m_count;
    }
    void sysexDrop() { m_pending = 0; }

  private:
    std::size_t m_count = 0;
    std::size_t m_long = 0;
    std::size_t m_pending = 0;
    std::size_t m_longPeak = 0;
};

class EventStoring {
  public:
    using Stored = MidiFileEventsAccess::Stored;
    /// The size that marks a tempo (the tempo in the data); a size of 0 marks a track's end.
    static constexpr std::uint32_t TEMPO_MARK = 0xFFFFFFFF;

    EventStoring(MidiFileEvents& list, std::size_t count, std::size_t longBytes)
        : m_events(MidiFileEventsAccess::events(list)),
          m_long(MidiFileEventsAccess::longBytes(list)) {
        m_events.reserve(count);
        m_long.reserve(longBytes);
    }

    std::size_t count() const { return m_events.size(); }

    void message(double tick, std::span<const std::uint8_t> bytes) {
        Stored event;
        event.seconds = tick;
        event.size = static_cast<std::uint32_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), event.data.begin());
        m_events.push_back(event);
    }
    void tempo(double tick, std::uint32_t tempo) {
        Stored event;
        event.seconds = tick;
        event.size = TEMPO_MARK;
        std::memcpy(event.data.data(), &tempo, sizeof tempo);
        m_events.push_back(event);
    }
    void endOfTrack(double tick) {
        Stored event;
        event.seconds = tick;
        m_events.push_back(event);
    }
    // A system-exclusive message gathers in the shared buffer; one short enough to be kept with
    // its event moves there when it is whole.
    void sysexStart() {
        m_long.resize(m_committed);
        m_long.push_back(0xF0);
    }
    void sysexAppend(std::span<const std::uint8_t> data) {
        m_long.insert(m_long.end(), data.begin(), data.end());
    }
    void sysexDone(double tick) {
        const auto bytes = std::span(m_long).subspan(m_committed);
        if (bytes.size() <= MidiFileEventsAccess::INLINE_BYTES) {
            message(tick, bytes);
            m_long.resize(m_committed);
            return;
        }
        Stored event;
        event.seconds = tick;
        event.size = static_cast<std::uint32_t>(bytes.size());
        const auto at = static_cast<std::uint32_t>(m_committed);
        std::memcpy(event.data.data(), &at, sizeof at);
        m_events.push_back(event);
        m_committed = m_long.size();
    }
    void sysexDrop() { m_long.resize(m_committed); }

  private:
    std::vector<Stored>& m_events;
    std::vector<std::uint8_t>& m_long;
    std::size_t m_committed = 0;
};

/// Puts the tracks' events, each track's in order, in the order of play: by tick, and at one
/// tick in the order they were read (by track, then by place in the track).
void sortInOrderOfPlay(std::vector<MidiFileEventsAccess::Stored>& events);

}  // namespace tonvel
