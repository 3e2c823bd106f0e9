#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tuning/tuning_messages.h"

namespace tonvel {

/// The pure intervals a temperament is judged against, in cents.
inline constexpr double PURE_FIFTH_CENTS = 701.955;        // 3:2
inline constexpr double PURE_MAJOR_THIRD_CENTS = 386.314;  // 5:4
inline constexpr double PURE_MINOR_THIRD_CENTS = 315.641;  // 6:5
inline constexpr double PYTHAGOREAN_COMMA_CENTS = 23.460;  // twelve pure fifths less 7 octaves

/// The three kinds of interval the analysis lists, each with the semitones it spans.
enum class IntervalKind { Fifth, MajorThird, MinorThird };

/// One interval of a temperament, from a pitch class up to another.
struct IntervalRow {
    IntervalKind kind = IntervalKind::Fifth;
    int lower = 0;  // pitch class, 0 = C
    int upper = 0;
    /// Its size in cents.
    double cents = 0;
    /// Its size less the pure interval's: negative where it is narrow.
    double fromPure = 0;
    /// The same as a fraction of the Pythagorean comma.
    double commas = 0;
    /// How many times a second it beats with its lower note in the octave asked for (A4 lies in
    /// octave 4): the difference of the partials that would coincide were it pure.
    double beats = 0;
};

/// A temperament's fifths around the circle (C G D A E B F# C# G# D# A# F, each up to the next),
/// and its twelve major and twelve minor thirds from C up.
struct TemperamentAnalysis {
    std::array<IntervalRow, 12> fifths{};
    std::array<IntervalRow, 12> majorThirds{};
    std::array<IntervalRow, 12> minorThirds{};
};

/// The pitch classes around the circle of fifths from C.
inline constexpr std::array<int, 12> CIRCLE_OF_FIFTHS{0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

/// Analyses twelve pitch classes (each one's cents from equal temperament, C first) on a
/// reference (the pitch of equal-tempered A4), the beats counted with the lower notes in
/// `octave`.
TemperamentAnalysis analyseTemperament(const FineTuning& cents, double referenceHertz,
                                       int octave = 4);

/// The analysis as a table: a header, then one row per fifth, major third and minor third, each
/// as kind, notes, size, cents from pure, Pythagorean commas and beats per second, separated by
/// tabs.
std::string analysisTable(const TemperamentAnalysis& analysis);

/// The name of an interval kind in the table.
std::string_view intervalKindName(IntervalKind kind);

}  // namespace tonvel
