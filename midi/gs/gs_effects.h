#pragma once

#include <array>
#include <cstdint>

namespace tonvel {

/// A system-effect parameter of a GS module, written by a data set of one byte at
/// 40 01 <address>: the values it takes and the one a GS reset gives it.
struct GsEffectParameter {
    std::uint8_t address;
    int minimum;
    int maximum;
    int initial;
};

/// The reverb (40 01 31-37), chorus (39-40) and delay (51-5A) parameters a player sets one by
/// one, the macros left out. The one home of these facts: the instrument window's controls and
/// the built-in synthesizer's defaults both come from here.
inline constexpr std::array<GsEffectParameter, 24> GS_EFFECT_PARAMETERS{{
    {0x31, 0, 7, 4},      // reverb character
    {0x32, 0, 7, 0},      // reverb pre-LPF
    {0x33, 0, 127, 64},   // reverb level
    {0x34, 0, 127, 64},   // reverb time
    {0x35, 0, 127, 0},    // reverb delay feedback
    {0x37, 0, 127, 0},    // reverb pre-delay time
    {0x39, 0, 7, 0},      // chorus pre-LPF
    {0x3A, 0, 127, 64},   // chorus level
    {0x3B, 0, 127, 8},    // chorus feedback
    {0x3C, 0, 127, 80},   // chorus delay
    {0x3D, 0, 127, 3},    // chorus rate
    {0x3E, 0, 127, 19},   // chorus depth
    {0x3F, 0, 127, 0},    // chorus send level to reverb
    {0x40, 0, 127, 0},    // chorus send level to delay
    {0x51, 0, 7, 0},      // delay pre-LPF
    {0x52, 1, 115, 97},   // delay time centre
    {0x53, 1, 120, 1},    // delay time ratio left
    {0x54, 1, 120, 1},    // delay time ratio right
    {0x55, 0, 127, 127},  // delay level centre
    {0x56, 0, 127, 0},    // delay level left
    {0x57, 0, 127, 0},    // delay level right
    {0x58, 0, 127, 64},   // delay level
    {0x59, 0, 127, 80},   // delay feedback
    {0x5A, 0, 127, 0},    // delay send level to reverb
}};

/// The high byte pair of every effect parameter's address.
inline constexpr std::uint8_t GS_EFFECT_ADDRESS_HIGH = 0x40;
inline constexpr std::uint8_t GS_EFFECT_ADDRESS_MIDDLE = 0x01;

/// The parameter at 40 01 <address>, or nullptr for an address that is none of them.
const GsEffectParameter* gsEffectParameter(std::uint8_t address);

}  // namespace tonvel
