#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tonvel {

/// Status bytes of the channel messages the program sends; everything plays on channel 1.
inline constexpr std::uint8_t NOTE_OFF_CH1 = 0x80;
inline constexpr std::uint8_t NOTE_ON_CH1 = 0x90;
inline constexpr std::uint8_t CONTROL_CHANGE_CH1 = 0xB0;
inline constexpr std::uint8_t PROGRAM_CHANGE_CH1 = 0xC0;

/// The bytes of a packed short message, as many as its status byte calls for.
struct ShortMessageBytes {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t size = 0;
};

/// Unpacks status + 256 * data1 + 65536 * data2; a word whose low byte is not a status byte
/// gives no bytes.
ShortMessageBytes unpackShortMessage(std::uint32_t word);

}  // namespace tonvel
