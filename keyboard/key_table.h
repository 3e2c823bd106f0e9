#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tonvel {

enum class KeyKind : std::uint8_t { White, Black };

/// One key of the on-screen keyboard: its control number (Shape<number>), note, kind and
/// rectangle in the main window's client area.
struct PianoKey {
    int shape;
    int note;
    KeyKind kind;
    int left;
    int top;
    int width;
    int height;
};

inline constexpr int LOWEST_NOTE = 17;
inline constexpr int KEY_COUNT = 96;
inline constexpr int WHITE_KEY_WIDTH = 15;
inline constexpr int WHITE_KEY_HEIGHT = 89;
inline constexpr int BLACK_KEY_WIDTH = 9;
inline constexpr int BLACK_KEY_HEIGHT = 57;

/// The 96 keys in creation order (Shape1 ... Shape34, Shape37 ... Shape58, Shape61 ...
/// Shape100): a key later in the table lies above every key before it.
const std::array<PianoKey, KEY_COUNT>& pianoKeys();

/// Index into pianoKeys() of the key a point falls on, topmost first.
std::optional<int> keyAt(int x, int y);

/// Index into pianoKeys() of the key that plays a note.
std::optional<int> keyForNote(int note);

/// Octave marks under the C keys: caption "oN" at (left, 96).
struct OctaveLabel {
    int label;  // Label<number>
    int left;
};
inline constexpr int OCTAVE_LABEL_TOP = 96;
inline constexpr std::array<OctaveLabel, 8> OCTAVE_LABELS{
    {{2, 56}, {3, 152}, {4, 256}, {5, 352}, {6, 448}, {7, 552}, {8, 648}, {9, 744}}};

}  // namespace tonvel
