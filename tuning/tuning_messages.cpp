#include "tuning/tuning_messages.h"

#include <algorithm>
#include <cmath>

namespace tonvel {

namespace {

constexpr double A4 = 440.0;
constexpr int MTS_CENTRE = 0x2000;
constexpr int MTS_TOP = 0x3FFF;
constexpr double MTS_STEPS_PER_CENT = 8192.0 / 100.0;
constexpr std::uint8_t UNIVERSAL_REAL_TIME = 0x7F;
constexpr std::uint8_t ALL_DEVICES = 0x7F;
constexpr std::uint8_t DEVICE_CONTROL = 0x04;
constexpr std::uint8_t MASTER_FINE_TUNING = 0x03;
constexpr std::uint8_t MIDI_TUNING = 0x08;
constexpr std::uint8_t OCTAVE_TUNING_1_BYTE = 0x08;
constexpr std::uint8_t OCTAVE_TUNING_2_BYTE = 0x09;
// Channels 15-16, 8-14 and 1-7, a bit each: channel 1 alone.
constexpr std::array<std::uint8_t, 3> CHANNEL_1_MASK{0x00, 0x00, 0x01};

int mtsValue(double cents) {
    return std::clamp(MTS_CENTRE + static_cast<int>(std::lround(cents * MTS_STEPS_PER_CENT)), 0,
                      MTS_TOP);
}

std::vector<std::uint8_t> octaveTuningHeader(std::uint8_t form) {
    std::vector<std::uint8_t> bytes{SYSEX_START, UNIVERSAL_REAL_TIME, ALL_DEVICES, MIDI_TUNING,
                                    form};
    bytes.insert(bytes.end(), CHANNEL_1_MASK.begin(), CHANNEL_1_MASK.end());
    return bytes;
}

}  // namespace

Tuning rotateToRoot(const Tuning& preset, int root) {
    Tuning rotated{};
    const int r = ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        rotated[static_cast<std::size_t>(p)] =
            preset[static_cast<std::size_t>((p - r + PITCH_CLASSES) % PITCH_CLASSES)];
    }
    return rotated;
}

int referenceTenths(double hertz) {
    return static_cast<int>(std::lround(12000.0 * std::log2(hertz / A4)));
}

double referenceHertz(int tenths) {
    return A4 * std::exp2(tenths / 12000.0);
}

std::vector<std::uint8_t> gsMasterTune(int tenths) {
    const int value =
        GS_MASTER_TUNE_CENTRE + std::clamp(tenths, -REFERENCE_TENTHS_LIMIT, REFERENCE_TENTHS_LIMIT);
    const std::uint8_t nibbles[4] = {static_cast<std::uint8_t>((value >> 12) & 0x0F),
                                     static_cast<std::uint8_t>((value >> 8) & 0x0F),
                                     static_cast<std::uint8_t>((value >> 4) & 0x0F),
                                     static_cast<std::uint8_t>(value & 0x0F)};
    GsDataSet message;
    message.build(GS_MASTER_TUNE, nibbles);
    return {message.data(), message.data() + message.size()};
}

std::vector<std::uint8_t> mtsMasterFineTuning(int tenths) {
    const int value = mtsValue(tenths / 10.0);
    return {SYSEX_START,
            UNIVERSAL_REAL_TIME,
            ALL_DEVICES,
            DEVICE_CONTROL,
            MASTER_FINE_TUNING,
            static_cast<std::uint8_t>(value & 0x7F),
            static_cast<std::uint8_t>(value >> 7),
            SYSEX_END};
}

std::vector<std::uint8_t> mtsOctaveTuning1(const Tuning& tuning) {
    std::vector<std::uint8_t> bytes = octaveTuningHeader(OCTAVE_TUNING_1_BYTE);
    for (int cents : tuning) {
        bytes.push_back(tuningByte(clampTuning(cents)));
    }
    bytes.push_back(SYSEX_END);
    return bytes;
}

std::vector<std::uint8_t> mtsOctaveTuning2(const FineTuning& tuning) {
    std::vector<std::uint8_t> bytes = octaveTuningHeader(OCTAVE_TUNING_2_BYTE);
    for (double cents : tuning) {
        const int value = mtsValue(cents);
        bytes.push_back(static_cast<std::uint8_t>(value >> 7));
        bytes.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    bytes.push_back(SYSEX_END);
    return bytes;
}

}  // namespace tonvel
