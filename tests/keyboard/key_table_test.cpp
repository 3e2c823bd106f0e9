#include "keyboard/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tonvel {
namespace {

bool blackByPitchClass(int note) {
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// A point where only this key can be hit: a black key's centre, a white key's lower part a
// little right of its left outline (the next white key owns the shared column).
std::pair<int, int> visiblePoint(const PianoKey& key) {
    if (key.kind == KeyKind::Black) {
        return {key.left + key.width / 2, key.height / 2};
    }
    return {key.left + 7, 80};
}

TEST(KeyTable, EveryKeyPlaysItsPlaceInPitchOrderAndHasItsKind) {
    std::vector<PianoKey> byPitch(pianoKeys().begin(), pianoKeys().end());
    // Pitch order on the keyboard: by the centre of each key from the left.
    std::sort(byPitch.begin(), byPitch.end(), [](const PianoKey& a, const PianoKey& b) {
        return 2 * a.left + a.width < 2 * b.left + b.width;
    });
    std::set<int> shapes;
    for (int k = 0; k < KEY_COUNT; ++k) {
        const PianoKey& key = byPitch[static_cast<std::size_t>(k)];
        EXPECT_EQ(key.note, 17 + k) << "Shape" << key.shape;
        EXPECT_EQ(key.kind == KeyKind::Black, blackByPitchClass(key.note)) << "Shape" << key.shape;
        EXPECT_EQ(key.top, 0);
        shapes.insert(key.shape);
    }
    EXPECT_EQ(shapes.size(), 96u);
    for (int unused : {35, 36, 59, 60}) {
        EXPECT_EQ(shapes.count(unused), 0u);
    }
    EXPECT_EQ(*shapes.begin(), 1);
    EXPECT_EQ(*shapes.rbegin(), 100);
}

TEST(KeyTable, APointInTheVisiblePartOfEachKeyReachesIt) {
    for (int i = 0; i < KEY_COUNT; ++i) {
        const PianoKey& key = pianoKeys()[static_cast<std::size_t>(i)];
        const auto [x, y] = visiblePoint(key);
        const auto hit = keyAt(x, y);
        ASSERT_TRUE(hit.has_value()) << "Shape" << key.shape;
        EXPECT_EQ(pianoKeys()[static_cast<std::size_t>(*hit)].shape, key.shape);
    }
}

struct NamedKey {
    int shape;
    int note;
};

TEST(KeyTable, TheKeysNamedByTheirNotes) {
    const NamedKey cases[] = {{1, 17},  {61, 18}, {19, 60}, {34, 112}, {9, 31},
                              {11, 38}, {90, 94}, {91, 87}, {79, 61},  {47, 72}};
    for (const auto& c : cases) {
        const auto index = keyForNote(c.note);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(pianoKeys()[static_cast<std::size_t>(*index)].shape, c.shape) << c.note;
    }
}

TEST(KeyTable, BlackKeysLieAboveTheWhiteKeysAndNothingIsOutside) {
    auto shapeAt = [](int x, int y) {
        const auto hit = keyAt(x, y);
        return hit ? pianoKeys()[static_cast<std::size_t>(*hit)].shape : 0;
    };
    EXPECT_EQ(shapeAt(12, 20), 61);
    EXPECT_EQ(shapeAt(12, 70), 1);
    EXPECT_EQ(shapeAt(12, 56), 61);
    EXPECT_EQ(shapeAt(12, 57), 1);
    // The wide G key at 112 is covered from 126 on by the A key drawn after it.
    EXPECT_EQ(shapeAt(127, 80), 12);
    EXPECT_EQ(shapeAt(125, 80), 9);
    EXPECT_EQ(shapeAt(784, 80), 34);
    EXPECT_EQ(shapeAt(785, 80), 0);
    EXPECT_EQ(shapeAt(10, 89), 0);
    EXPECT_EQ(shapeAt(-1, 10), 0);
}

}  // namespace
}  // namespace tonvel
