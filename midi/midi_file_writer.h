#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tonvel {

/// A message at its time from the start of a recording.
struct TimedMessage {
    double seconds = 0.0;
    std::vector<std::uint8_t> bytes;  // a channel message, or a system-exclusive one F0 ... F7
};

/// Appends a variable-length quantity: seven bits a byte, the first ones flagged as not the last.
void appendQuantity(std::vector<std::uint8_t>& out, std::uint32_t value);

/// Ticks a quarter note of the files the program writes.
inline constexpr std::uint32_t WRITTEN_TICKS_PER_QUARTER = 480;

/// The bytes of a Standard MIDI File of format 0 holding the messages in their order at their
/// times (a message before the one ahead of it goes at that one's time): 480 ticks a quarter
/// note, one tempo (microseconds a quarter note) set at the start, the end of the track after the
/// last message.
std::vector<std::uint8_t> writeMidiFile(std::span<const TimedMessage> messages,
                                        std::uint32_t tempo);

}  // namespace tonvel
