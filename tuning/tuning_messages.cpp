#include "tuning/tuning_messages.h"

#include <algorithm>
#include <cmath>
#include <span>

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
constexpr std::uint8_t YAMAHA_ID = 0x43;
constexpr std::uint8_t XG_PARAMETER_CHANGE_DEVICE_1 = 0x10;
constexpr std::uint8_t XG_MODEL_ID = 0x4C;
constexpr std::array<std::uint8_t, 3> XG_MASTER_TUNE{0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 3> XG_SCALE_TUNING_C_PART1{0x08, 0x00, 0x41};
// Channels 15-16, 8-14 and 1-7, a bit each: channel 1 alone.

int mtsValue(double cents) {
    return std::clamp(MTS_CENTRE + static_cast<int>(std::lround(cents * MTS_STEPS_PER_CENT)), 0,
                      MTS_TOP);
}

// Messages are built byte by byte into room made first (GCC 12 at -O3 warns of a reallocation
// that cannot happen when a list-made vector grows by insert).
std::vector<std::uint8_t> octaveTuningHeader(std::uint8_t form, ChannelMask channels) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 + 2 * PITCH_CLASSES + 1);
    // The mask: channels 15-16, 8-14, 1-7.
    for (const std::uint8_t b : {SYSEX_START, UNIVERSAL_REAL_TIME, ALL_DEVICES, MIDI_TUNING, form,
                                 static_cast<std::uint8_t>((channels >> 14) & 0x03),
                                 static_cast<std::uint8_t>((channels >> 7) & 0x7F),
                                 static_cast<std::uint8_t>(channels & 0x7F)}) {
        bytes.push_back(b);
    }
    return bytes;
}

std::array<std::uint8_t, 4> masterTuneNibbles(int tenths) {
    const int value =
        GS_MASTER_TUNE_CENTRE + std::clamp(tenths, -REFERENCE_TENTHS_LIMIT, REFERENCE_TENTHS_LIMIT);
    return {static_cast<std::uint8_t>((value >> 12) & 0x0F),
            static_cast<std::uint8_t>((value >> 8) & 0x0F),
            static_cast<std::uint8_t>((value >> 4) & 0x0F),
            static_cast<std::uint8_t>(value & 0x0F)};
}

std::vector<std::uint8_t> xgParameterChange(const std::array<std::uint8_t, 3>& address,
                                            std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 + data.size());
    for (const std::uint8_t b : {SYSEX_START, YAMAHA_ID, XG_PARAMETER_CHANGE_DEVICE_1, XG_MODEL_ID,
                                 address[0], address[1], address[2]}) {
        bytes.push_back(b);
    }
    for (const std::uint8_t b : data) {
        bytes.push_back(b);
    }
    bytes.push_back(SYSEX_END);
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

double referenceCents(double hertz) {
    return 1200.0 * std::log2(hertz / A4);
}

int referenceTenths(double hertz) {
    return static_cast<int>(std::lround(10.0 * referenceCents(hertz)));
}

double mtsCarriedCents(double cents) {
    return (mtsValue(cents) - MTS_CENTRE) / MTS_STEPS_PER_CENT;
}

double referenceHertz(int tenths) {
    return A4 * std::exp2(tenths / 12000.0);
}

std::vector<std::uint8_t> gsMasterTune(int tenths) {
    const auto nibbles = masterTuneNibbles(tenths);
    GsDataSet message;
    message.build(GS_MASTER_TUNE, nibbles);
    return {message.data(), message.data() + message.size()};
}

std::vector<std::uint8_t> mtsMasterFineTuning(double cents) {
    const int value = mtsValue(cents);
    return {SYSEX_START,
            UNIVERSAL_REAL_TIME,
            ALL_DEVICES,
            DEVICE_CONTROL,
            MASTER_FINE_TUNING,
            static_cast<std::uint8_t>(value & 0x7F),
            static_cast<std::uint8_t>(value >> 7),
            SYSEX_END};
}

std::vector<std::uint8_t> mtsOctaveTuning1(const Tuning& tuning, ChannelMask channels) {
    std::vector<std::uint8_t> bytes = octaveTuningHeader(OCTAVE_TUNING_1_BYTE, channels);
    for (int cents : tuning) {
        bytes.push_back(tuningByte(clampTuning(cents)));
    }
    bytes.push_back(SYSEX_END);
    return bytes;
}

std::vector<std::uint8_t> mtsOctaveTuning2(const FineTuning& tuning, ChannelMask channels) {
    std::vector<std::uint8_t> bytes = octaveTuningHeader(OCTAVE_TUNING_2_BYTE, channels);
    for (double cents : tuning) {
        const int value = mtsValue(cents);
        bytes.push_back(static_cast<std::uint8_t>(value >> 7));
        bytes.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    bytes.push_back(SYSEX_END);
    return bytes;
}

std::vector<std::uint8_t> xgMasterTune(int tenths) {
    return xgParameterChange(XG_MASTER_TUNE, masterTuneNibbles(tenths));
}

std::vector<std::vector<std::uint8_t>> xgScaleTuning(const Tuning& tuning, int part) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        std::array<std::uint8_t, 3> address = XG_SCALE_TUNING_C_PART1;
        address[1] = static_cast<std::uint8_t>(part & 0x7F);
        address[2] = static_cast<std::uint8_t>(address[2] + p);
        const std::uint8_t value = tuningByte(tuning[static_cast<std::size_t>(p)]);
        messages.push_back(xgParameterChange(address, std::span(&value, 1)));
    }
    return messages;
}

}  // namespace tonvel
