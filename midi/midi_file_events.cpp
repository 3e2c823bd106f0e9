#include "midi/midi_file_events.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "midi/midi_file_store.h"

namespace tonvel {

MidiFileEvent MidiFileEvents::view(const Stored& event) const {
    if (event.size <= INLINE_BYTES) {
        return {event.seconds, std::span(event.data.data(), event.size)};
    }
    std::uint32_t at = 0;
    std::memcpy(&at, event.data.data(), sizeof at);
    return {event.seconds, std::span(m_long).subspan(at, event.size)};
}

void MidiFileEvents::add(double seconds, std::span<const std::uint8_t> message) {
    Stored event;
    event.seconds = seconds;
    event.size = static_cast<std::uint32_t>(message.size());
    if (message.size() <= INLINE_BYTES) {
        std::copy(message.begin(), message.end(), event.data.begin());
    } else {
        const auto at = static_cast<std::uint32_t>(m_long.size());
        std::memcpy(event.data.data(), &at, sizeof at);
        m_long.insert(m_long.end(), message.begin(), message.end());
    }
    m_events.push_back(event);
}

/// Puts the tracks' events, each track's in order, in the order of play: by tick, and at one
/// tick by track and place in the track, which is the order they were read in. The order is
/// sorted as indices (4 bytes an event) and then carried out in place, cycle by cycle.
void sortInOrderOfPlay(std::vector<MidiFileEventsAccess::Stored>& events) {
    using Stored = MidiFileEventsAccess::Stored;
    const auto byTick = [](const Stored& a, const Stored& b) { return a.seconds < b.seconds; };
    if (std::is_sorted(events.begin(), events.end(), byTick)) {
        return;  // one track, or tracks that follow one another
    }
    std::vector<std::uint32_t> order(events.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&events](std::uint32_t a, std::uint32_t b) {
        const double ta = events[a].seconds;
        const double tb = events[b].seconds;
        return ta < tb || (ta == tb && a < b);
    });
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) {
            continue;
        }
        const Stored first = events[start];
        std::uint32_t at = start;
        while (order[at] != start) {
            const std::uint32_t from = order[at];
            events[at] = events[from];
            order[at] = at;
            at = from;
        }
        events[at] = first;
        order[at] = at;
    }
}

}  // namespace tonvel
