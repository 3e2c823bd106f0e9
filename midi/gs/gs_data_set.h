#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/midi_out_driver.h"

namespace tonvel {

inline constexpr std::uint8_t SYSEX_START = 0xF0;
inline constexpr std::uint8_t SYSEX_END = 0xF7;
inline constexpr std::uint8_t GS_MANUFACTURER_ID = 0x41;  // Roland
inline constexpr std::uint8_t GS_DEVICE_ID = 0x10;
inline constexpr std::uint8_t GS_MODEL_ID = 0x42;
inline constexpr std::uint8_t GS_COMMAND_DT1 = 0x12;  // data set 1

/// Whether a system-exclusive message starts as a GS data set 1 does: F0 41 dev 42 12.
constexpr bool startsAsGsDataSet(std::span<const std::uint8_t> message) {
    return message.size() >= 5 && message[0] == SYSEX_START && message[1] == GS_MANUFACTURER_ID &&
           message[3] == GS_MODEL_ID && message[4] == GS_COMMAND_DT1;
}

/// Longest data set the program sends: the twelve bytes of a scale tuning.
inline constexpr std::size_t GS_MAX_DATA_BYTES = 12;

/// The fixed GS reset, checksum in place.
inline constexpr std::array<std::uint8_t, 11> GsResetMessage{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                                             0x00, 0x7F, 0x00, 0x41, 0xF7};

using GsAddress = std::array<std::uint8_t, 3>;

/// Master tune, four nibbles from 40 00 00: 0x0400 at 0 cents, a tenth of a cent a step,
/// 0x0018 to 0x07E8 (-100.0 to +100.0 cents).
inline constexpr GsAddress GS_MASTER_TUNE{0x40, 0x00, 0x00};
inline constexpr int GS_MASTER_TUNE_CENTRE = 0x0400;
inline constexpr int GS_MASTER_TUNE_TENTHS_LIMIT = 1000;
/// The last byte of the system parameters that tune or transpose: the key shift at 40 00 05,
/// after the master tune and the master volume.
inline constexpr GsAddress GS_MASTER_KEY_SHIFT{0x40, 0x00, 0x05};
/// A write of 00 here resets the module.
inline constexpr GsAddress GS_RESET_ADDRESS{0x40, 0x00, 0x7F};

/// The scale tuning of a part: twelve bytes, C to B, from 40 1x 40, x the part's block in the
/// low nibble of the middle byte (1 for part 1 ... 9 for part 9, 0 for part 10, A to F for parts
/// 11 to 16). This is block 0's.
inline constexpr GsAddress GS_SCALE_TUNING{0x40, 0x10, 0x40};
inline constexpr std::size_t GS_SCALE_TUNING_BYTES = 12;
inline constexpr int GS_PART_BLOCKS = 16;

/// An address as one number, a1 << 16 | a2 << 8 | a3, for comparing ranges.
constexpr std::uint32_t gsAddressValue(const GsAddress& address) {
    return std::uint32_t{address[0]} << 16 | std::uint32_t{address[1]} << 8 | address[2];
}

/// Checksum of a data set over its three address bytes and its data bytes: the value that
/// brings their sum to a multiple of 128, so 00 (never 80) when the sum already is one.
std::uint8_t GsChecksum(std::span<const std::uint8_t> addressAndData);

/// One data set 1 message: F0 41 10 42 12, address, data, checksum, F7. A window keeps one for
/// the whole run and rebuilds it completely for every message.
class GsDataSet {
  public:
    /// Writes the whole frame. Each data byte keeps its low 7 bits' worth as the sender
    /// computed it; callers keep their values within 00-7F.
    void build(const GsAddress& address, std::span<const std::uint8_t> data);

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_size; }

  private:
    std::array<std::uint8_t, GS_MAX_DATA_BYTES + 10> m_bytes{};
    std::size_t m_size = 0;
};

/// A sending window's buffer and header, both reused for every message it sends.
struct GsSender {
    GsDataSet message;
    MidiHeader header;
};

inline constexpr int GS_SEND_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds GS_RETRY_WAIT{800};

}  // namespace tonvel
