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

/// A GS data set 1 written out from the rule: F0 41, the device, 42 12, the address and data,
/// the checksum that brings their sum to a multiple of 128 (or the one given), F7.
inline std::vector<std::uint8_t> gsDataSet(const std::vector<std::uint8_t>& addressAndData,
                                           std::uint8_t device = 0x10, int checksum = -1) {
    std::vector<std::uint8_t> bytes{0xF0, 0x41, device, 0x42, 0x12};
    int sum = 0;
    for (std::uint8_t b : addressAndData) {
        bytes.push_back(b);
        sum += b;
    }
    bytes.push_back(static_cast<std::uint8_t>(checksum >= 0 ? checksum : (128 - sum % 128) % 128));
    bytes.push_back(0xF7);
    return bytes;
}

/// The same as the text the recording driver logs.
inline std::string gsDataSetText(const std::vector<std::uint8_t>& addressAndData) {
    const std::vector<std::uint8_t> bytes = gsDataSet(addressAndData);
    return hexBytes(bytes.data(), bytes.size());
}

/// The GS reset: a data set of 00 at 40 00 7F.
inline const std::vector<std::uint8_t> GS_RESET_BYTES = gsDataSet({0x40, 0x00, 0x7F, 0x00});
inline const std::string GS_RESET_TEXT = gsDataSetText({0x40, 0x00, 0x7F, 0x00});

/// Just intonation in cents, C first.
inline constexpr std::array<int, 12> JUST_CENTS{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};

/// The 22 bytes of part 1's scale tuning for these cents, the checksum from the rule.
inline std::string expectedScaleTuning(const std::array<int, 12>& cents, std::uint8_t block = 1) {
    std::vector<std::uint8_t> body{0x40, static_cast<std::uint8_t>(0x10 + block), 0x40};
    for (int c : cents) {
        body.push_back(static_cast<std::uint8_t>(c + 64));
    }
    return gsDataSetText(body);
}

}  // namespace tonvel::test
