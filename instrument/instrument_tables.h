#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "midi/gs/gs_data_set.h"
#include "midi/gs/gs_effects.h"

namespace tonvel {

/// The contexts the window translates the program names and the controls' captions in.
inline constexpr const char* PROGRAM_NAMES_CONTEXT = "Instruments";
inline constexpr const char* CONTROL_CAPTIONS_CONTEXT = "InstrumentControls";

/// The GS program names, item i being program number i + 1.
extern const std::array<std::string_view, 128> PROGRAM_NAMES;

/// Number formats of the readouts: "0" plain decimal, "000" at least three digits.
enum class ReadoutFormat : std::uint8_t { Plain, ThreeDigits };

/// Formats a readout: ThreeDigits pads to three digits after the sign ("-064", "005").
std::string formatReadout(int value, ReadoutFormat format);

/// What else a channel control is to the window beside sending its control change.
enum class PartRole : std::uint8_t {
    Plain,
    Velocity,    // the note-on velocity the keyboard reads; sends nothing itself
    Expression,  // restored by a right click on the first page
};

/// A channel control of the first two pages: a scroll bar whose change sends one control
/// change (or nothing, for the velocity).
struct PartControlRow {
    int scrollBar;  // ScrollBar<n>; its caption is Label<n + 1>, its readout StaticText<n>
    std::string_view caption;
    int page;  // 0-based page of the tab control
    int top;
    int minimum;
    int maximum;
    int initial;
    int controller;  // -1: sends nothing
    int offset;      // added to the position to make the data byte
    std::string_view initialText;
    PartRole role = PartRole::Plain;
};

extern const std::array<PartControlRow, 14> PART_CONTROL_ROWS;

/// A system-effect control of the last three pages: its change sends one GS data set at
/// 40 01 <address>; its range and initial position are the parameter's (GS_EFFECT_PARAMETERS).
struct EffectRow {
    int scrollBar;  // ScrollBar<n>; caption Label<n + 1>
    int readout;    // StaticText<readout>
    std::string_view caption;
    int page;
    std::uint8_t address;
    ReadoutFormat format;
    std::string_view initialText;
};

extern const std::array<EffectRow, 24> EFFECT_ROWS;

/// The data set an effect control sends for a position.
GsAddress effectAddress(const EffectRow& row);
/// The GS parameter an effect control sets.
const GsEffectParameter& effectParameter(const EffectRow& row);

}  // namespace tonvel
