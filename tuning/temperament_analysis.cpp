/*
 * Measures a temperament's fifths and its major and minor thirds against pure ratios, and formats
 * the results as a tab-separated text table. analyseTemperament builds every row through one
 * helper. From the per-pitch-class cents offsets, that helper derives each interval's size, its
 * distance from pure, that distance as a fraction of the Pythagorean comma, and its beat rate at a
 * chosen octave. analysisTable then writes the fifths, the major thirds and the minor thirds, in
 * that order, under one header.
 */
#include "tuning/temperament_analysis.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "tuning/tuning_options.h"

namespace tonvel {

namespace {

// One interval kind: the semitones it spans, its pure size in cents and the ratio terms that pick
// the partials for counting beats.
struct Kind {
    IntervalKind kind;
    int semitones;
    double pure;
    // The pure ratio upper:lower as its small whole numbers; the partials that would coincide
    // are the lower note's `upperRatio`-th and the upper note's `lowerRatio`-th.
    int upperRatio;
    int lowerRatio;
};

constexpr std::array<Kind, 3> KINDS{{
    {IntervalKind::Fifth, 7, PURE_FIFTH_CENTS, 3, 2},
    {IntervalKind::MajorThird, 4, PURE_MAJOR_THIRD_CENTS, 5, 4},
    {IntervalKind::MinorThird, 3, PURE_MINOR_THIRD_CENTS, 6, 5},
}};

// Size is 100 cents per semitone plus the upper note's offset less the lower's. With C at 0 and G
// at -2, the fifth C–G is 698 cents, 3.955 below pure. The upper note wraps modulo 12, so A's
// fifth ends on E.
IntervalRow row(const Kind& kind, int lower, const FineTuning& cents, double referenceHertz,
                int octave) {
    IntervalRow r;
    r.kind = kind.kind;
    r.lower = lower;
    r.upper = (lower + kind.semitones) % PITCH_CLASSES;
    r.cents = 100.0 * kind.semitones + cents[static_cast<std::size_t>(r.upper)] -
              cents[static_cast<std::size_t>(lower)];
    r.fromPure = r.cents - kind.pure;
    r.commas = r.fromPure / PYTHAGOREAN_COMMA_CENTS;
    // The lower note in the octave asked for; equal-tempered A4 at the reference.
    constexpr int A4_KEY = 9;
    // Semitones from A4 to the lower note: for octave 4 and lower C this is -9, so low is the
    // reference times 2^(-9/12), then moved by C's own cents.
    const double semitonesFromA4 = 12.0 * (octave - 4) + lower - A4_KEY;
    const double low = referenceHertz * std::exp2(semitonesFromA4 / 12.0 +
                                                  cents[static_cast<std::size_t>(lower)] / 1200.0);
    const double high = low * std::exp2(r.cents / 1200.0);
    // For a pure interval, high * lowerRatio equals low * upperRatio and the beats are zero; any
    // mistuning leaves their difference in hertz.
    r.beats = std::abs(kind.lowerRatio * high - kind.upperRatio * low);
    return r;
}

}  // namespace

TemperamentAnalysis analyseTemperament(const FineTuning& cents, double referenceHertz, int octave) {
    TemperamentAnalysis analysis;
    // Fifths follow the circle, so row i runs from CIRCLE_OF_FIFTHS[i] up to the next entry;
    // thirds are indexed by their lower pitch class.
    for (std::size_t i = 0; i < CIRCLE_OF_FIFTHS.size(); ++i) {
        analysis.fifths[i] = row(KINDS[0], CIRCLE_OF_FIFTHS[i], cents, referenceHertz, octave);
    }
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        const auto i = static_cast<std::size_t>(p);
        analysis.majorThirds[i] = row(KINDS[1], p, cents, referenceHertz, octave);
        analysis.minorThirds[i] = row(KINDS[2], p, cents, referenceHertz, octave);
    }
    return analysis;
}

std::string_view intervalKindName(IntervalKind kind) {
    switch (kind) {
        case IntervalKind::Fifth:
            return "fifth";
        case IntervalKind::MajorThird:
            return "major third";
        case IntervalKind::MinorThird:
            return "minor third";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

namespace {
// What prints as zero is zero, without a sign of its rounding.
double shown(double value) {
    // Anything below half a thousandth rounds away at three places, so it is forced to exactly 0
    // and never prints as -0.000.
    return std::abs(value) < 0.0005 ? 0.0 : value;
}
}  // namespace

std::string analysisTable(const TemperamentAnalysis& analysis) {
    std::string text = "interval\tnotes\tcents\tfrom pure\tcommas\tbeats/s\n";
    for (const auto* rows : {&analysis.fifths, &analysis.majorThirds, &analysis.minorThirds}) {
        for (const IntervalRow& r : *rows) {
            // Each row is formatted into a fixed 160-byte buffer; snprintf truncates a longer row
            // rather than overrunning.
            std::array<char, 160> line{};
            std::snprintf(line.data(), line.size(), "%s\t%s-%s\t%.3f\t%+.3f\t%+.3f\t%.3f\n",
                          std::string(intervalKindName(r.kind)).c_str(),
                          std::string(ROOT_NAMES[static_cast<std::size_t>(r.lower)]).c_str(),
                          std::string(ROOT_NAMES[static_cast<std::size_t>(r.upper)]).c_str(),
                          shown(r.cents), shown(r.fromPure), shown(r.commas), shown(r.beats));
            text += line.data();
        }
    }
    return text;
}

}  // namespace tonvel
