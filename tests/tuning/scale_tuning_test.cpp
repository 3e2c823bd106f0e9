/*
 * Checks the GS scale-tuning message that is built from twelve cent offsets, and its text line for
 * a chosen part digit. It also checks the Pythagorean preset row against a chain of pure fifths,
 * and that clampTuning leaves every preset value unchanged.
 */
#include "tuning/scale_tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonvel {
namespace {

const Tuning FLAT{};
const Tuning JUST = TEMPERAMENTS[1].cents;
const Tuning ARABIC = TEMPERAMENTS[7].cents;

// The twelve data bytes sit at offsets 8 to 19 of the 22-byte message. For example, -64 becomes
// 0x00, an untouched 0 becomes 0x40, and 63 becomes 0x7F, which are the ends of the range.
TEST(ScaleTuning, DataBytesAreCentsPlus64) {
    GsDataSet message;
    Tuning edges{};
    edges[0] = -64;
    edges[11] = 63;
    buildScaleTuning(message, edges);
    ASSERT_EQ(message.size(), 22u);
    EXPECT_EQ(message.data()[8], 0x00);
    EXPECT_EQ(message.data()[9], 0x40);
    EXPECT_EQ(message.data()[19], 0x7F);

    // The same message object is built a second time, so the second build has to overwrite all
    // twelve data bytes.
    buildScaleTuning(message, ARABIC);
    const std::uint8_t expected[12] = {0x3A, 0x6D, 0x3E, 0x34, 0x0D, 0x38,
                                       0x6B, 0x3C, 0x6F, 0x40, 0x36, 0x0F};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(message.data()[8 + i], expected[i]) << i;
    }
}

// The part digit becomes the low digit of the byte that follows 40 inside the parentheses: '1'
// gives 11, '0' gives 10, and 'A' gives 1A.
TEST(ScaleTuning, TheTextLineWritesTheMessageForThePartDigit) {
    EXPECT_EQ(scaleTuningDataLine(FLAT, '1'),
              "*DATA \"41,10,42,12(40,11,40,40,40,40,40,40,40,40,40,40,40,40,40)\"");
    EXPECT_EQ(scaleTuningDataLine(JUST, '0'),
              "*DATA \"41,10,42,12(40,10,40,40,38,44,50,32,3E,36,42,4E,30,4E,34)\"");
    const std::string arabic = scaleTuningDataLine(ARABIC, 'A');
    EXPECT_EQ(arabic.rfind("*DATA \"41,10,42,12(40,1A,40,3A,6D,", 0), 0u);
    EXPECT_NE(arabic.find(",0D,"), std::string::npos) << "two digits per byte";
    EXPECT_EQ(arabic.size(), 65u);
    // Without a part digit, the line is one character shorter than the 'A' line.
    EXPECT_EQ(scaleTuningDataLine(FLAT, std::nullopt).size(), 64u);
}

TEST(Temperaments, ThePythagoreanRowIsTheChainOfPureFifthsRounded) {
    // Each pitch class reached by pure fifths (3/2) up or down from C, folded into the octave.
    const int fifthsFromC[12] = {0, 7, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    for (int pc = 0; pc < 12; ++pc) {
        const double cents = std::fmod(1200.0 * fifthsFromC[pc] * std::log2(1.5) + 12000.0, 1200.0);
        // Example: D (pc 2) is two fifths up, which is 1403.91 cents. Folded into the octave that
        // is 203.91, and less 200 it rounds to 4.
        const int expected = static_cast<int>(std::lround(cents - 100.0 * pc));
        EXPECT_EQ(TEMPERAMENTS[2].cents[static_cast<std::size_t>(pc)], expected) << pc;
    }
}

TEST(Temperaments, EveryValueFitsTheScrollBars) {
    for (const auto& t : TEMPERAMENTS) {
        for (int cents : t.cents) {
            EXPECT_EQ(clampTuning(cents), cents);
        }
    }
    // Values outside the range are pinned to -64 and 63, the span that the data bytes 0x00 to 0x7F
    // carry.
    EXPECT_EQ(clampTuning(100), 63);
    EXPECT_EQ(clampTuning(-65), -64);
}

}  // namespace
}  // namespace tonvel
