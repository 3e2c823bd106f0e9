#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "midi/gs/gs_data_set.h"
#include "midi/translatable.h"

namespace tonvel {

inline constexpr int PITCH_CLASSES = 12;
inline constexpr int TUNING_MIN = -64;
inline constexpr int TUNING_MAX = 63;

/// Cents per pitch class, C first.
using Tuning = std::array<int, PITCH_CLASSES>;

/// Captions of the pitch classes ("+" marks the sharp) and their keys in section "tone".
inline constexpr std::array<std::string_view, PITCH_CLASSES> PITCH_CLASS_CAPTIONS{
    "C", "C+", "D", "D+", "E", "F", "F+", "G", "G+", "A", "A+", "B"};
inline constexpr std::array<std::string_view, PITCH_CLASSES> TONE_KEYS{
    "c", "c+", "d", "d+", "e", "f", "f+", "g", "g+", "a", "a+", "b"};
inline constexpr std::string_view TONE_SECTION = "tone";

/// The context the windows translate the temperaments' captions in.
inline constexpr const char* TEMPERAMENTS_CONTEXT = "Temperaments";

struct Temperament {
    std::string_view caption;
    Tuning cents;
};

/// The eight presets, in the order of their buttons.
inline constexpr std::array<Temperament, 8> TEMPERAMENTS{{
    {QT_TRANSLATE_NOOP("Temperaments", "平均律"), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {QT_TRANSLATE_NOOP("Temperaments", "純正律"),
     {0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12}},
    {QT_TRANSLATE_NOOP("Temperaments", "ピタゴラス音律"),
     {0, 14, 4, -6, 8, -2, 12, 2, -8, 6, -4, 10}},
    {QT_TRANSLATE_NOOP("Temperaments", "ミーントーン音律"),
     {0, -25, -7, 11, -14, 4, -21, -4, -28, 11, 7, -18}},
    {QT_TRANSLATE_NOOP("Temperaments", "キルンベルガー音律"),
     {0, -10, -7, -6, -14, -2, -10, -4, -8, -11, -4, -12}},
    {QT_TRANSLATE_NOOP("Temperaments", "ベルクマイスター音律"),
     {0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8}},
    {QT_TRANSLATE_NOOP("Temperaments", "ぽてろの最適音律"),
     {0, -7, -4, -7, -9, 0, -6, -1, -11, -9, -4, -10}},
    {QT_TRANSLATE_NOOP("Temperaments", "アラビア音律"),
     {-6, 45, -2, -12, -51, -8, 43, -4, 47, 0, -10, -49}},
}};

/// Scale tuning of part 1: C at 40 11 40, one byte per pitch class up to 40 11 4B.
inline constexpr GsAddress SCALE_TUNING_PART1{0x40, 0x11, 0x40};

/// The entries of the part-letter box and the part digit each gives the text line.
struct PartLetter {
    char letter;
    char digit;
};
inline constexpr std::array<PartLetter, 16> PART_LETTERS{{
    {'A', '1'},
    {'B', '2'},
    {'C', '3'},
    {'D', '4'},
    {'E', '5'},
    {'F', '6'},
    {'G', '7'},
    {'H', '8'},
    {'I', '9'},
    {'J', 'A'},
    {'K', 'B'},
    {'L', 'C'},
    {'M', 'D'},
    {'N', 'E'},
    {'O', 'F'},
    {'Z', '0'},
}};

/// A stored value as it goes into a scroll bar.
int clampTuning(int cents);

/// The data byte of a tuning value: cents + 64.
std::uint8_t tuningByte(int cents);

/// Rebuilds the scale-tuning message of a MIDI channel's part (channel 0, part 1, by default) in
/// the sender's buffer: 40 1x 40, where x is 1-9 for channels 1-9, 0 for channel 10 and A-F for
/// channels 11-16.
void buildScaleTuning(GsDataSet& message, const Tuning& tuning, int channel = 0);

/// The "*DATA" text line of a tuning for a part digit; without a digit the line has none.
std::string scaleTuningDataLine(const Tuning& tuning, std::optional<char> partDigit);

}  // namespace tonvel
