#include "tuning/scale_tuning.h"

#include <algorithm>

namespace tonvel {

int clampTuning(int cents) {
    return std::clamp(cents, TUNING_MIN, TUNING_MAX);
}

std::uint8_t tuningByte(int cents) {
    return static_cast<std::uint8_t>(clampTuning(cents) + 64);
}

void buildScaleTuning(GsDataSet& message, const Tuning& tuning, int channel) {
    std::array<std::uint8_t, PITCH_CLASSES> data{};
    std::transform(tuning.begin(), tuning.end(), data.begin(), tuningByte);
    constexpr int DRUM_CHANNEL = 9;
    const int block = channel == DRUM_CHANNEL ? 0 : channel < DRUM_CHANNEL ? channel + 1 : channel;
    GsAddress address = SCALE_TUNING_PART1;
    address[1] = static_cast<std::uint8_t>(0x10 + (block & 0x0F));
    message.build(address, data);
}

std::string scaleTuningDataLine(const Tuning& tuning, std::optional<char> partDigit) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string line = "*DATA \"41,10,42,12(40,1";
    if (partDigit) {
        line += *partDigit;
    }
    line += ",40,";
    for (int i = 0; i < PITCH_CLASSES; ++i) {
        const std::uint8_t byte = tuningByte(tuning[static_cast<std::size_t>(i)]);
        if (i > 0) {
            line += ',';
        }
        line += HEX[byte >> 4];
        line += HEX[byte & 0x0F];
    }
    line += ")\"";
    return line;
}

}  // namespace tonvel
