#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tuning/scale_tuning.h"

namespace tonvel {

/// Cents per pitch class with their fractions, C first: what a tuning is before it is rounded
/// to the whole cents of the scroll bars.
using FineTuning = std::array<double, PITCH_CLASSES>;

/// A preset applied on another root: pitch class p takes the preset's value for
/// (p - root) mod 12, so a temperament of C moves to any key. Root 0 (C) gives the preset.
Tuning rotateToRoot(const Tuning& preset, int root);

/// The reference pitch A4 in cents from 440 Hz: 442 Hz is +7.851 cents.
double referenceCents(double hertz);
/// The same in tenths of a cent, the unit of the GS and XG master tunes, rounded to the nearest
/// tenth: 442 Hz is 79 tenths.
int referenceTenths(double hertz);
/// The pitch of A4 for such a number of tenths.
double referenceHertz(int tenths);
/// The range a master tune covers: ±100.0 cents.
inline constexpr int REFERENCE_TENTHS_LIMIT = GS_MASTER_TUNE_TENTHS_LIMIT;
/// The reference pitches offered, to one decimal: what every form's master tune carries. The top
/// is 466.1 Hz (+99.76 cents; 466.2 would be +100.13, past GS's +100.0 and the universal
/// message's +99.988). The bottom is 415.3 Hz, the baroque pitch a semitone down (-100.02
/// cents): the master tunes carry -100.0 and the two-byte octave tuning the rest.
inline constexpr double REFERENCE_LOWEST_HERTZ = 415.3;
inline constexpr double REFERENCE_HIGHEST_HERTZ = 466.1;

/// GS master tune: a data set at 40 00 00 of four nibbles, 0x0400 plus the tenths of a cent.
std::vector<std::uint8_t> gsMasterTune(int tenths);

/// The universal real-time Master Fine Tuning to all devices: F0 7F 7F 04 03 lsb msb F7, a
/// 14-bit value with 0x2000 at 0 cents and 8192 steps for 100 cents (0x3FFF at the top), the
/// cents encoded as they are, to the nearest step.
std::vector<std::uint8_t> mtsMasterFineTuning(double cents);

/// What a 14-bit value of the tuning standard (0x2000 at 0, 8192 steps for 100 cents, clamped to
/// 0..0x3FFF) makes of a number of cents.
double mtsCarriedCents(double cents);
/// The highest cents a 14-bit value carries: 8191 steps, +99.988.
inline constexpr double MTS_HIGHEST_CENTS = 100.0 * 8191.0 / 8192.0;

/// The channels a message tunes: bit 0 is channel 1.
using ChannelMask = std::uint16_t;
inline constexpr ChannelMask CHANNEL_1 = 0x0001;
inline constexpr ChannelMask ALL_CHANNELS = 0xFFFF;

/// MIDI Tuning Standard scale/octave tuning, real-time, to all devices, of the channels given
/// (channel 1 alone is the mask 00 00 01), one byte a pitch class: 0x40 plus the cents (-64..63).
std::vector<std::uint8_t> mtsOctaveTuning1(const Tuning& tuning, ChannelMask channels = CHANNEL_1);

/// The same in the two-byte form: 14 bits a pitch class, msb then lsb, 0x2000 at 0 cents and
/// 8192 steps for 100 cents, so fractions of a cent go out as they are.
std::vector<std::uint8_t> mtsOctaveTuning2(const FineTuning& tuning,
                                           ChannelMask channels = CHANNEL_1);

/// XG master tune: a parameter change at 00 00 00 of four nibbles, 0x0400 plus the tenths of a
/// cent (the same layout as the GS one, without a checksum).
std::vector<std::uint8_t> xgMasterTune(int tenths);

/// XG scale tuning of a part (0 is part 1): a parameter change carries one parameter, so twelve
/// messages, one per pitch class at 08 pp 41 (C) to 08 pp 4C (B), each 0x40 plus the cents.
std::vector<std::vector<std::uint8_t>> xgScaleTuning(const Tuning& tuning, int part = 0);

}  // namespace tonvel
