#include "midi/synth/gs_sysex.h"

#include <algorithm>

#include "midi/gs/gs_data_set.h"
#include "midi/gs/gs_effects.h"

namespace tonvel::synth {

namespace {

constexpr std::uint8_t ALL_DEVICES = 0x7F;

/// A character of the reverb and what it means for the engine's room.
struct ReverbCharacter {
    double roomSize;  // at time 64
    double damping;   // at pre-LPF 0
    double width;
};

// GS characters on the engine's freeverb: rooms are small and damped, halls large and open, the
// plate bright. The two delay characters have no delay line here and sound as a mid room.
constexpr std::array<ReverbCharacter, 8> REVERB_CHARACTERS{{
    {0.35, 0.50, 0.6},  // Room 1
    {0.45, 0.45, 0.7},  // Room 2
    {0.55, 0.40, 0.8},  // Room 3
    {0.70, 0.35, 0.9},  // Hall 1
    {0.80, 0.30, 1.0},  // Hall 2
    {0.60, 0.15, 1.0},  // Plate
    {0.50, 0.20, 1.0},  // Delay
    {0.50, 0.20, 1.0},  // Panning Delay
}};

/// Reverb macro 40 01 30: character, pre-LPF, level, time, delay feedback.
constexpr std::array<std::array<int, 5>, 8> REVERB_MACROS{{
    {0, 3, 64, 80, 0},
    {1, 4, 64, 56, 0},
    {2, 0, 64, 64, 0},
    {3, 4, 64, 72, 0},
    {4, 0, 64, 64, 0},
    {5, 0, 64, 88, 0},
    {6, 0, 64, 32, 40},
    {7, 0, 64, 64, 32},
}};

/// Chorus macro 40 01 38: pre-LPF, level, feedback, delay, rate, depth.
constexpr std::array<std::array<int, 6>, 8> CHORUS_MACROS{{
    {0, 64, 0, 112, 3, 5},
    {0, 64, 5, 80, 9, 19},
    {0, 64, 8, 80, 3, 19},
    {0, 64, 16, 64, 9, 16},
    {0, 64, 64, 127, 2, 24},
    {0, 64, 112, 127, 1, 5},
    {0, 64, 0, 127, 0, 127},
    {0, 64, 80, 127, 0, 127},
}};

int clamp7(int v, int high = 127) {
    return std::clamp(v, 0, high);
}

using EffectField = int GsEffects::*;

// The macros set these in their rows' order.
constexpr std::uint32_t REVERB_MACRO = 0x400130;
constexpr std::array<EffectField, 5> REVERB_MACRO_FIELDS{
    &GsEffects::reverbCharacter, &GsEffects::reverbPreLpf, &GsEffects::reverbLevel,
    &GsEffects::reverbTime, &GsEffects::reverbDelayFeedback};
constexpr std::uint32_t CHORUS_MACRO = 0x400138;
constexpr std::array<EffectField, 6> CHORUS_MACRO_FIELDS{
    &GsEffects::chorusPreLpf, &GsEffects::chorusLevel, &GsEffects::chorusFeedback,
    &GsEffects::chorusDelay,  &GsEffects::chorusRate,  &GsEffects::chorusDepth};

template <std::size_t N>
void setAll(GsEffects& e, const std::array<EffectField, N>& fields, const std::array<int, N>& row) {
    for (std::size_t i = 0; i < N; ++i) {
        e.*fields[i] = row[i];
    }
}

/// Where one reverb or chorus parameter is kept; its range is the GS table's.
struct EffectParameter {
    std::uint32_t address;
    EffectField field;
};

constexpr std::array<EffectParameter, 14> EFFECT_PARAMETERS{{
    {0x400131, &GsEffects::reverbCharacter},
    {0x400132, &GsEffects::reverbPreLpf},
    {0x400133, &GsEffects::reverbLevel},
    {0x400134, &GsEffects::reverbTime},
    {0x400135, &GsEffects::reverbDelayFeedback},
    {0x400137, &GsEffects::reverbPredelay},
    {0x400139, &GsEffects::chorusPreLpf},
    {0x40013A, &GsEffects::chorusLevel},
    {0x40013B, &GsEffects::chorusFeedback},
    {0x40013C, &GsEffects::chorusDelay},
    {0x40013D, &GsEffects::chorusRate},
    {0x40013E, &GsEffects::chorusDepth},
    {0x40013F, &GsEffects::chorusSendToReverb},
    {0x400140, &GsEffects::chorusSendToDelay},
}};

constexpr std::uint32_t EFFECT_BLOCK = 0x400100;

// Delay 40 01 50 .. 40 01 5A, one byte each.
constexpr std::uint32_t DELAY_FIRST = 0x400150;

}  // namespace

GsEffects::GsEffects() {
    for (const GsEffectParameter& p : GS_EFFECT_PARAMETERS) {
        applyEffectByte(*this, EFFECT_BLOCK | p.address, static_cast<std::uint8_t>(p.initial));
    }
}

std::optional<GsWrite> parseGsDataSet(std::span<const std::uint8_t> message) {
    // F0 41 dev 42 12 a1 a2 a3 (data...) checksum F7: at least one data byte.
    if (message.size() < 11 || message.front() != SYSEX_START || message.back() != SYSEX_END) {
        return std::nullopt;
    }
    const std::uint8_t device = message[2];
    if (message[1] != GS_MANUFACTURER_ID || message[3] != GS_MODEL_ID ||
        message[4] != GS_COMMAND_DT1 ||
        !((device >= 0x10 && device <= 0x1F) || device == ALL_DEVICES)) {
        return std::nullopt;
    }
    const auto body = message.subspan(5, message.size() - 6);  // address .. checksum
    unsigned sum = 0;
    for (std::uint8_t byte : body) {
        if (byte > 0x7F) {
            return std::nullopt;
        }
        sum += byte;
    }
    if (sum % 128 != 0) {
        return std::nullopt;
    }
    GsWrite write;
    write.address = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
    write.data.assign(body.begin() + 3, body.end() - 1);
    return write;
}

bool GsMasterTune::write(std::uint32_t address, std::uint8_t value) {
    constexpr std::uint32_t FIRST = 0x400000;
    if (address < FIRST || address >= FIRST + nibbles.size()) {
        return false;
    }
    nibbles[address - FIRST] = value & 0x0F;
    return true;
}

double GsMasterTune::cents() const {
    const int value = nibbles[0] << 12 | nibbles[1] << 8 | nibbles[2] << 4 | nibbles[3];
    return std::clamp(value - GS_MASTER_TUNE_CENTRE, -GS_MASTER_TUNE_TENTHS_LIMIT,
                      GS_MASTER_TUNE_TENTHS_LIMIT) /
           10.0;
}

std::optional<double> masterFineTuningCents(std::span<const std::uint8_t> message) {
    // F0 7F dev 04 03 lsb msb F7.
    if (message.size() != 8 || message[0] != SYSEX_START || message[1] != 0x7F ||
        message[3] != 0x04 || message[4] != 0x03 || message[5] > 0x7F || message[6] > 0x7F ||
        message[7] != SYSEX_END) {
        return std::nullopt;
    }
    const int value = message[5] | message[6] << 7;
    return (value - 0x2000) * 100.0 / 8192.0;
}

std::optional<OctaveTuning> octaveTuning(std::span<const std::uint8_t> message) {
    constexpr std::size_t HEADER = 8;  // F0 7F|7E dev 08 08|09 ff gg hh
    if (message.size() < HEADER + 1 || message[0] != SYSEX_START ||
        (message[1] != 0x7F && message[1] != 0x7E) || message[3] != 0x08 ||
        (message[4] != 0x08 && message[4] != 0x09) || message.back() != SYSEX_END) {
        return std::nullopt;
    }
    const bool twoBytes = message[4] == 0x09;
    if (message.size() != HEADER + (twoBytes ? 24 : 12) + 1) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i + 1 < message.size(); ++i) {
        if (message[i] > 0x7F) {
            return std::nullopt;
        }
    }
    OctaveTuning tuning;
    tuning.channels =
        static_cast<std::uint32_t>((message[5] & 0x03) << 14 | message[6] << 7 | message[7]);
    for (std::size_t p = 0; p < 12; ++p) {
        if (twoBytes) {
            const int value = message[HEADER + 2 * p] << 7 | message[HEADER + 2 * p + 1];
            tuning.cents[p] = (value - 0x2000) * 100.0 / 8192.0;
        } else {
            tuning.cents[p] = message[HEADER + p] - 64;
        }
    }
    return tuning;
}

int channelOfPartBlock(int block) {
    if (block == 0) {
        return 9;
    }
    return block <= 9 ? block - 1 : block;
}

bool applyEffectByte(GsEffects& e, std::uint32_t address, std::uint8_t value) {
    const int v = value & 0x7F;
    if (address == REVERB_MACRO) {
        setAll(e, REVERB_MACRO_FIELDS, REVERB_MACROS[static_cast<std::size_t>(clamp7(v, 7))]);
        return true;
    }
    if (address == CHORUS_MACRO) {
        setAll(e, CHORUS_MACRO_FIELDS, CHORUS_MACROS[static_cast<std::size_t>(clamp7(v, 7))]);
        return true;
    }
    const auto parameter =
        std::find_if(EFFECT_PARAMETERS.begin(), EFFECT_PARAMETERS.end(),
                     [&](const EffectParameter& p) { return p.address == address; });
    if (parameter != EFFECT_PARAMETERS.end()) {
        const GsEffectParameter* range = gsEffectParameter(static_cast<std::uint8_t>(address));
        e.*(parameter->field) = clamp7(v, range->maximum);
        return true;
    }
    if (address >= DELAY_FIRST && address < DELAY_FIRST + e.delay.size()) {
        e.delay[address - DELAY_FIRST] = v;
        return true;
    }
    return false;
}

std::optional<int> effectByte(const GsEffects& e, std::uint32_t address) {
    const auto parameter =
        std::find_if(EFFECT_PARAMETERS.begin(), EFFECT_PARAMETERS.end(),
                     [&](const EffectParameter& p) { return p.address == address; });
    if (parameter != EFFECT_PARAMETERS.end()) {
        return e.*(parameter->field);
    }
    if (address > DELAY_FIRST && address < DELAY_FIRST + e.delay.size()) {
        return e.delay[address - DELAY_FIRST];
    }
    return std::nullopt;
}

// How each GS value becomes the engine's:
//   character   -> the room size, damping and width of the table above
//   time 0-127  -> room size scaled by 0.5 .. 1.5 around the character's (64 keeps it)
//   pre-LPF 0-7 -> damping raised by 0.07 per step (a darker tail)
//   level 0-127 -> level 0 .. 1 (0 silences the reverb, as on a module)
//   delay feedback, pre-delay -> the effects path's (gs_effects_path.h)
ReverbSettings reverbSettings(const GsEffects& e) {
    const auto& c = REVERB_CHARACTERS[static_cast<std::size_t>(clamp7(e.reverbCharacter, 7))];
    return {
        std::clamp(c.roomSize * (0.5 + e.reverbTime / 128.0), 0.0, 1.0),
        std::clamp(c.damping + 0.07 * e.reverbPreLpf, 0.0, 1.0),
        c.width,
        e.reverbLevel / 127.0,
    };
}

// How each GS chorus value becomes the engine's:
//   level 0-127 -> level 0 .. 2 (0 silences the chorus)
//   rate 0-127  -> 0.122 Hz per step from 0.1 Hz, at most 5 Hz
//   depth 0-127 -> (depth + 1) / 3.2 ms
//   feedback    -> voices 3 .. 6 (more feedback, a thicker sound)
//   pre-LPF, delay, sends to reverb and delay -> the effects path's (gs_effects_path.h)
ChorusSettings chorusSettings(const GsEffects& e) {
    return {
        3 + e.chorusFeedback / 43,
        e.chorusLevel / 127.0 * 2.0,
        std::clamp(0.1 + 0.122 * e.chorusRate, 0.1, 5.0),
        (e.chorusDepth + 1) / 3.2,
    };
}

}  // namespace tonvel::synth
