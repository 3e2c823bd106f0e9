#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace tonvel {

/// One event of a Standard MIDI File as it is played: its time from the start and the whole
/// message, a channel message of one to three bytes or a system-exclusive message F0 ... F7.
/// A view into the file's event list, valid while the list is unchanged.
struct MidiFileEvent {
    double seconds = 0.0;
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

    MidiFileEvent(double at, std::span<const std::uint8_t> message)
        : seconds(at), m_bytes(message) {}

  private:
    std::span<const std::uint8_t> m_bytes;
};

/// A file's events in the order of play, each in 16 bytes: its time, and its message kept with
/// it (up to four bytes) or in one buffer the list shares for longer system-exclusive messages.
class MidiFileEvents {
  public:
    std::size_t size() const { return m_events.size(); }
    bool empty() const { return m_events.empty(); }
    MidiFileEvent operator[](std::size_t i) const { return view(m_events[i]); }
    MidiFileEvent back() const { return view(m_events.back()); }

    /// Appends a message at a time no earlier than the last one's.
    void add(double seconds, std::span<const std::uint8_t> message);
    void add(double seconds, std::initializer_list<std::uint8_t> message) {
        add(seconds, std::span(message.begin(), message.size()));
    }

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = MidiFileEvent;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MidiFileEvent;

        Iterator() = default;
        Iterator(const MidiFileEvents* list, std::size_t at) : m_list(list), m_at(at) {}
        MidiFileEvent operator*() const { return (*m_list)[m_at]; }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

      private:
        const MidiFileEvents* m_list = nullptr;
        std::size_t m_at = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_events.size()}; }

  private:
    friend struct MidiFileEventsAccess;

    /// Messages of up to this many bytes are kept in the event itself.
    static constexpr std::size_t INLINE_BYTES = 4;
    struct Stored {
        double seconds = 0.0;
        std::uint32_t size = 0;
        /// The message itself, or (a longer one) its offset in m_long, in the machine's order.
        std::array<std::uint8_t, INLINE_BYTES> data{};
    };
    static_assert(sizeof(Stored) == 16);

    MidiFileEvent view(const Stored& event) const;

    std::vector<Stored> m_events;
    std::vector<std::uint8_t> m_long;
};

}  // namespace tonvel
