// The analysis of fifths, thirds and beats against the values the temperament literature
// publishes, each temperament built here from its definition.
#include "tuning/temperament_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tonvel {
namespace {

/// A regular temperament: every pitch class as many tempered fifths from C as it lies on the
/// circle (E flat to G sharp), folded into the octave, less its equal-tempered place.
FineTuning chainOfFifths(double fifth) {
    FineTuning cents{};
    for (int k = -3; k <= 8; ++k) {
        const int pitchClass = ((7 * k) % 12 + 12) % 12;
        const double size = std::fmod(k * fifth + 1200.0 * 12, 1200.0);
        cents[static_cast<std::size_t>(pitchClass)] = size - 100.0 * pitchClass;
    }
    return cents;
}

int count(const std::array<IntervalRow, 12>& rows, double fromPure) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const IntervalRow& r) {
        return std::abs(r.fromPure - fromPure) < 0.001;
    }));
}

TEST(TemperamentAnalysis, PublishedValuesOfTheClassicTemperaments) {
    const double pure = 1200.0 * std::log2(1.5);
    const double quarterComma = 1200.0 * std::log2(5.0) / 4.0;  // four fifths make a pure third

    const TemperamentAnalysis meantone = analyseTemperament(chainOfFifths(quarterComma), 440.0);
    EXPECT_EQ(count(meantone.fifths, -5.377), 11) << "eleven fifths a quarter comma narrow";
    EXPECT_EQ(count(meantone.fifths, 35.682), 1) << "and the wolf";
    EXPECT_EQ(meantone.fifths[8].lower, 8) << "G sharp to E flat";
    EXPECT_NEAR(meantone.fifths[8].fromPure, 35.682, 0.001);
    EXPECT_EQ(count(meantone.majorThirds, 0.0), 8) << "eight pure major thirds";
    EXPECT_NEAR(meantone.fifths[0].commas, -0.2292, 0.0001) << "a quarter of the syntonic comma";

    const TemperamentAnalysis pythagorean = analyseTemperament(chainOfFifths(pure), 440.0);
    EXPECT_EQ(count(pythagorean.fifths, 0.0), 11) << "eleven pure fifths";
    EXPECT_NEAR(pythagorean.fifths[8].fromPure, -23.460, 0.001) << "the wolf, a comma narrow";
    EXPECT_NEAR(pythagorean.fifths[8].commas, -1.0, 0.0001);
    EXPECT_EQ(count(pythagorean.majorThirds, 21.506), 8) << "the ditones of the fifths' chain";

    const TemperamentAnalysis equal = analyseTemperament(FineTuning{}, 440.0);
    EXPECT_EQ(count(equal.majorThirds, 13.686), 12);
    EXPECT_EQ(count(equal.minorThirds, -15.641), 12);
    EXPECT_EQ(count(equal.fifths, -1.955), 12);
    // A4 to E5 at 440 Hz beats 1.49 times a second; a fifth higher up beats faster, an octave
    // lower half as fast.
    EXPECT_NEAR(equal.fifths[3].beats, 1.49, 0.005);
    EXPECT_NEAR(analyseTemperament(FineTuning{}, 440.0, 3).fifths[3].beats, 0.745, 0.005);
    EXPECT_NEAR(analyseTemperament(FineTuning{}, 415.3, 4).fifths[3].beats, 1.49 * 415.3 / 440.0,
                0.005);
    // Pure intervals do not beat.
    EXPECT_NEAR(pythagorean.fifths[0].beats, 0.0, 1e-9);
    EXPECT_NEAR(meantone.majorThirds[0].beats, 0.0, 1e-9);
}

TEST(TemperamentAnalysis, TheTableHasARowPerIntervalInTheCircleAndFromC) {
    const std::string table = analysisTable(analyseTemperament(FineTuning{}, 440.0));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 37);
    EXPECT_EQ(table.rfind("interval\tnotes\tcents\tfrom pure\tcommas\tbeats/s\n", 0), 0u);
    EXPECT_NE(table.find("\nfifth\tC-G\t700.000\t-1.955\t-0.083\t"), std::string::npos) << table;
    EXPECT_NE(table.find("\nfifth\tA-E\t700.000\t-1.955\t-0.083\t1.490\n"), std::string::npos);
    EXPECT_NE(table.find("\nmajor third\tC-E\t400.000\t+13.686\t+0.583\t"), std::string::npos);
    EXPECT_NE(table.find("\nminor third\tB-D\t300.000\t-15.641\t-0.667\t"), std::string::npos);
}

}  // namespace
}  // namespace tonvel
