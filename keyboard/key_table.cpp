#include "keyboard/key_table.h"

#include <algorithm>

namespace tonvel {

namespace {

// Control number of each key in pitch order, from note 17 (F) to note 112 (E).
constexpr std::array<int, KEY_COUNT> SHAPE_BY_NOTE{
    1,  61, 2,  63,  3,  62, 4,                       // F0 .. B0
    5,  64, 6,  65,  7,  8,  66, 9,  67, 12, 68, 10,  // octave from note 24
    13, 69, 11, 70,  37, 38, 71, 14, 72, 39, 73, 15,  // 36
    40, 74, 16, 75,  41, 17, 76, 42, 77, 18, 78, 43,  // 48
    19, 79, 44, 80,  20, 45, 81, 21, 82, 46, 83, 22,  // 60
    47, 84, 23, 85,  48, 24, 86, 49, 87, 25, 88, 50,  // 72
    26, 89, 51, 91,  27, 52, 92, 28, 93, 53, 90, 29,  // 84
    54, 94, 30, 95,  55, 31, 96, 56, 97, 32, 98, 57,  // 96
    33, 99, 58, 100, 34};                             // 108 .. 112

// The two white keys drawn wider; the white key to the right of each lies above it.
constexpr int WIDE_WHITE_KEY_WIDTH = 17;
constexpr bool isWideKey(int shape) {
    return shape == 9 || shape == 11;
}

constexpr bool isBlackPitchClass(int note) {
    switch (note % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

std::array<PianoKey, KEY_COUNT> buildKeys() {
    std::array<PianoKey, KEY_COUNT> byNote{};
    int whiteIndex = 0;
    int lastWhiteLeft = 0;
    for (int k = 0; k < KEY_COUNT; ++k) {
        const int note = LOWEST_NOTE + k;
        const int shape = SHAPE_BY_NOTE[static_cast<std::size_t>(k)];
        PianoKey key{shape, note, KeyKind::White, 0, 0, 0, 0};
        if (isBlackPitchClass(note)) {
            key.kind = KeyKind::Black;
            key.left = lastWhiteLeft + 10;
            key.width = BLACK_KEY_WIDTH;
            key.height = BLACK_KEY_HEIGHT;
        } else {
            key.left = 14 * whiteIndex++;
            key.width = isWideKey(shape) ? WIDE_WHITE_KEY_WIDTH : WHITE_KEY_WIDTH;
            key.height = WHITE_KEY_HEIGHT;
            lastWhiteLeft = key.left;
        }
        byNote[static_cast<std::size_t>(k)] = key;
    }
    // Creation order is the order of the control numbers.
    std::sort(byNote.begin(), byNote.end(),
              [](const PianoKey& a, const PianoKey& b) { return a.shape < b.shape; });
    return byNote;
}

}  // namespace

const std::array<PianoKey, KEY_COUNT>& pianoKeys() {
    static const std::array<PianoKey, KEY_COUNT> keys = buildKeys();
    return keys;
}

std::optional<int> keyAt(int x, int y) {
    const auto& keys = pianoKeys();
    for (int i = KEY_COUNT - 1; i >= 0; --i) {
        const PianoKey& key = keys[static_cast<std::size_t>(i)];
        if (x >= key.left && x < key.left + key.width && y >= key.top && y < key.top + key.height) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<int> keyForNote(int note) {
    const auto& keys = pianoKeys();
    for (int i = 0; i < KEY_COUNT; ++i) {
        if (keys[static_cast<std::size_t>(i)].note == note) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace tonvel
