#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tonvel::synth {

/// A GS data set 1 as a module takes it: a start address and the bytes written from there.
struct GsWrite {
    std::uint32_t address;  // a1 << 16 | a2 << 8 | a3
    std::vector<std::uint8_t> data;
};

/// A whole system-exclusive message (F0 ... F7) read as a GS data set 1: Roland, a device ID of
/// 10-1F or 7F (all), model 42, command 12, a right checksum (00 included). Anything else gives
/// nothing, as a module ignores what is not for it.
std::optional<GsWrite> parseGsDataSet(std::span<const std::uint8_t> message);

/// The GS master tune as the module keeps it (GS_MASTER_TUNE: four nibbles at 40 00 00-03).
struct GsMasterTune {
    std::array<std::uint8_t, 4> nibbles{0x00, 0x04, 0x00, 0x00};
    /// Writes one byte at an address of 40 00 00-03; false for any other address.
    bool write(std::uint32_t address, std::uint8_t value);
    double cents() const;
};

/// The universal real-time Master Fine Tuning (F0 7F dev 04 03 lsb msb F7) in cents: 0x2000
/// at 0, 8192 steps for 100 cents. Nothing for any other message.
std::optional<double> masterFineTuningCents(std::span<const std::uint8_t> message);

/// The MIDI channel (0-15) of the part block x in the address 40 1x ..: block 0 is part 10,
/// blocks 1-9 parts 1-9, blocks A-F parts 11-16.
/// A MIDI Tuning Standard scale/octave tuning: the channels it names (bit 0 is channel 1) and
/// the cents of each pitch class, C first.
struct OctaveTuning {
    std::uint32_t channels = 0;
    std::array<double, 12> cents{};
};

/// Reads a scale/octave tuning in its one- or two-byte form, real-time or not (F0 7F|7E dev 08
/// 08|09 ff gg hh, 12 values, F7): one byte is 0x40 plus the cents, two bytes (msb, lsb) 0x2000
/// plus 8192 steps for 100 cents. Nothing for any other message.
std::optional<OctaveTuning> octaveTuning(std::span<const std::uint8_t> message);

int channelOfPartBlock(int block);

/// The system-effect parameters as the module keeps them (40 01 30 .. 40 01 5A).
struct GsEffects {
    /// As a GS reset leaves them: each parameter at its initial value of GS_EFFECT_PARAMETERS.
    GsEffects();

    // Reverb.
    int reverbCharacter = 0;
    int reverbPreLpf = 0;
    int reverbLevel = 0;
    int reverbTime = 0;
    int reverbDelayFeedback = 0;
    int reverbPredelay = 0;
    // Chorus.
    int chorusPreLpf = 0;
    int chorusLevel = 0;
    int chorusFeedback = 0;
    int chorusDelay = 0;
    int chorusRate = 0;
    int chorusDepth = 0;
    int chorusSendToReverb = 0;
    int chorusSendToDelay = 0;
    // Delay 40 01 50 .. 40 01 5A: the macro, then the parameters.
    std::array<int, 11> delay{};
};

/// Writes one byte at an address of 40 01 30 .. 40 01 5A; false for any other address.
bool applyEffectByte(GsEffects& effects, std::uint32_t address, std::uint8_t value);

/// The value kept at an address of a single parameter (not a macro); nothing for others.
std::optional<int> effectByte(const GsEffects& effects, std::uint32_t address);

/// The engine's reverb: room size 0-1, damping 0-1, stereo width 0-1, level 0-1.
struct ReverbSettings {
    double roomSize;
    double damping;
    double width;
    double level;
};

/// The engine's chorus: voices, level 0-10, speed in Hz, depth in ms.
struct ChorusSettings {
    int voices;
    double level;
    double speedHz;
    double depthMs;
};

ReverbSettings reverbSettings(const GsEffects& effects);
ChorusSettings chorusSettings(const GsEffects& effects);

}  // namespace tonvel::synth
