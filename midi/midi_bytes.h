#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tonvel {

/// Status bytes of the channel messages the program sends; everything plays on channel 1.
inline constexpr std::uint8_t NOTE_OFF_CH1 = 0x80;
inline constexpr std::uint8_t CONTROL_CHANGE = 0xB0;  // channel in the low four bits
inline constexpr std::uint8_t MIDI_CHANNEL_COUNT = 16;
/// Channel-mode controllers: every sound of the channel stops now; every note is released.
inline constexpr std::uint8_t CC_ALL_SOUND_OFF = 0x78;
inline constexpr std::uint8_t CC_ALL_NOTES_OFF = 0x7B;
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
