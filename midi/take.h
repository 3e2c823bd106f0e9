#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/midi_file_writer.h"

namespace tonvel {

/// What a recording's file holds before what was played.
struct TakeLead {
    /// Microseconds a quarter note in the file.
    std::uint32_t tempo = 500000;
    /// After the GS reset: the tuning of every part the take plays on and the effect settings in
    /// force, in the order they go out.
    std::vector<std::vector<std::uint8_t>> messages;

    bool operator==(const TakeLead&) const = default;
};

/// The channels of the channel messages among `played`, channel 1 always: bit 0 is channel 1.
std::uint16_t channelsOf(std::span<const TimedMessage> played);

/// The MIDI file of a take: the GS reset and the start-up's wait after it, the lead's messages a
/// module's pause apart, then the played messages by their times (those of one time in the order
/// they came), the times from the end of the lead.
std::vector<std::uint8_t> takeFile(const TakeLead& lead, std::vector<TimedMessage> played);

}  // namespace tonvel
