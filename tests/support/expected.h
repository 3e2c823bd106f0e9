#pragma once

// What the program must send and show, written out here independently of its own tables.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_out_driver.h"
#include "support/recording_driver.h"

namespace tonvel::test {

/// The text shown when every start-up open failed, for each code.
inline const std::vector<std::pair<MidiResult, const char*>> START_OPEN_TEXTS{
    {1, "ERROR"},
    {2, "BADDEVICEID"},
    {3, "NOTENABLED"},
    {4, "ALLOCATED"},
    {5, "指定されたデバイス ハンドルが無効です。"},
    {6, "NODRIVER"},
    {7, "メモリの割り当てまたはロックができません。"},
    {8, "NOTSUPPORTED"},
    {9, "BADERRNUM"},
    {10, "INVALFLAG"},
    {11, "INVALPARAM"},
    {12, "HANDLEBUSY"},
    {13, "INVALIDALIAS"},
    {20, "LASTERROR"},
    {14, "ＭＩＤＩデバイスが開けません"},
    {19, "ＭＩＤＩデバイスが開けません"},
    {21, "ＭＩＤＩデバイスが開けません"},
    {64, "ＭＩＤＩデバイスが開けません"},
    {67, "ＭＩＤＩデバイスが開けません"},
};

/// Just intonation in cents, C first.
inline constexpr std::array<int, 12> JUST_CENTS{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};

/// The 22 bytes of part 1's scale tuning for these cents, the checksum from the rule.
inline std::string expectedScaleTuning(const std::array<int, 12>& cents) {
    std::vector<std::uint8_t> bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x40};
    int sum = 0x40 + 0x11 + 0x40;
    for (int c : cents) {
        bytes.push_back(static_cast<std::uint8_t>(c + 64));
        sum += c + 64;
    }
    bytes.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    bytes.push_back(0xF7);
    return hexBytes(bytes.data(), bytes.size());
}

}  // namespace tonvel::test
