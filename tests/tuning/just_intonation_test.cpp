/*
 * Tests the just-intonation helpers. chordRoot picks a root pitch class from MIDI notes and a
 * ratio table. tuneChordPure retunes the sounding classes so each lies at its just ratio above
 * that root, with their mean kept on the temperament. SoundingNotes follows which keys sound from
 * raw MIDI bytes. The tuning tests pass chordRoot's result to tuneChordPure, and the progression
 * test feeds each chord's result in as the next chord's starting tuning.
 */
#include "tuning/just_intonation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tuning/scale_tuning.h"

namespace tonvel {
namespace {

// Tolerance for results computed in doubles: pure intervals and means must agree to rounding
// error.
constexpr double EXACT = 1e-9;

// Widens a whole-cent table tuning into a FineTuning entry by entry, so table temperaments can go
// where fractional cents are taken; whole must have at least as many entries as FineTuning.
FineTuning fine(const Tuning& whole) {
    FineTuning cents{};
    for (std::size_t i = 0; i < cents.size(); ++i) {
        cents[i] = whole[i];
    }
    return cents;
}

// Ratio to cents, e.g. 3/2 gives about 701.955 and 5/4 about 386.314.
double centsOf(double ratio) {
    return 1200.0 * std::log2(ratio);
}

TEST(JustIntonation, TheRootIsWhereTheOthersAreSimplestAndTiesGoToTheLowestNote) {
    struct Case {
        const char* chord;
        std::vector<int> notes;
        MinorSeventh seventh;
        int root;
    };
    // Expected roots are pitch classes, not notes: 61 gives 1, and the spread 43, 60, 76 still
    // gives C. The tritone and augmented cases are symmetric, so the expected root is the lowest
    // note's class.
    const std::vector<Case> cases{
        {"C major", {60, 64, 67}, MinorSeventh::NineFifths, 0},
        {"C major, first inversion", {64, 67, 72}, MinorSeventh::NineFifths, 0},
        {"C major, second inversion, spread", {43, 60, 76}, MinorSeventh::NineFifths, 0},
        {"A minor", {57, 60, 64}, MinorSeventh::NineFifths, 9},
        {"D minor", {62, 65, 69}, MinorSeventh::NineFifths, 2},
        {"G7 with the harmonic seventh", {55, 59, 62, 65}, MinorSeventh::Harmonic, 7},
        {"a single note", {61}, MinorSeventh::NineFifths, 1},
        {"an octave", {48, 60}, MinorSeventh::NineFifths, 0},
        {"a tritone from C", {60, 66}, MinorSeventh::NineFifths, 0},
        {"a tritone from F sharp", {66, 72}, MinorSeventh::NineFifths, 6},
        {"an augmented triad from C", {60, 64, 68}, MinorSeventh::NineFifths, 0},
        {"an augmented triad from E", {64, 68, 72}, MinorSeventh::NineFifths, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chordRoot(c.notes, justRatios(c.seventh)), c.root) << c.chord;
    }
    // With no notes there is no root, and the result is nullopt rather than a class.
    EXPECT_EQ(chordRoot({}, justRatios()), std::nullopt);
}

TEST(JustIntonation, AChordIsPureAboveItsRootAndCentredOnTheTemperament) {
    struct Case {
        const char* chord;
        std::vector<int> notes;
        MinorSeventh seventh;
    };
    const std::vector<Case> chords{
        {"C major", {60, 64, 67}, MinorSeventh::NineFifths},
        {"A minor", {57, 60, 64}, MinorSeventh::NineFifths},
        {"D minor seventh", {50, 62, 65, 69, 72}, MinorSeventh::NineFifths},
        {"G7, 16/9", {43, 59, 62, 65}, MinorSeventh::SixteenNinths},
        {"G7, 7/4", {43, 59, 62, 65}, MinorSeventh::Harmonic},
        {"C major seventh", {48, 64, 67, 71}, MinorSeventh::NineFifths},
    };
    // Each chord is checked against three table temperaments, so the centring must hold for each
    // of them and not for one by chance.
    const std::vector<Tuning> temperaments{TEMPERAMENTS[0].cents, TEMPERAMENTS[4].cents,
                                           TEMPERAMENTS[7].cents};
    // Every class starts at 7 cents, so a class outside the chord that still reads 7.0 afterwards
    // shows the previous tuning was left alone there.
    FineTuning before{};
    before.fill(7.0);
    for (const Case& c : chords) {
        const auto ratios = justRatios(c.seventh);
        // Dereferenced without a check; every case has notes, so a root exists.
        const int root = *chordRoot(c.notes, ratios);
        for (const Tuning& whole : temperaments) {
            const FineTuning temperament = fine(whole);
            const FineTuning tuned = tuneChordPure(c.notes, temperament, before, ratios);
            double meanTuned = 0.0;
            double meanTemperament = 0.0;
            // Classes are marked once each, so octave doublings such as 50 and 62 in D minor
            // seventh count a single time in the means.
            std::vector<bool> sounds(12, false);
            for (const int note : c.notes) {
                sounds[static_cast<std::size_t>(note % 12)] = true;
            }
            int count = 0;
            for (int pc = 0; pc < 12; ++pc) {
                const auto i = static_cast<std::size_t>(pc);
                if (!sounds[i]) {
                    EXPECT_EQ(tuned[i], 7.0) << c.chord << ": a silent class keeps its value";
                    continue;
                }
                // Semitones above the root, wrapped into 0..11; for A minor (root 9), class 4
                // gives (4 - 9 + 12) % 12 = 7, the fifth.
                const int semitones = (pc - root + 12) % 12;
                const JustRatio ratio = ratios[static_cast<std::size_t>(semitones)];
                // Cents from root to class in the tuned scale: 100 per semitone plus the two
                // offsets; for C major, 400 + tuned[4] - tuned[0] must be 386.31.
                const double interval =
                    100.0 * semitones + tuned[i] - tuned[static_cast<std::size_t>(root)];
                EXPECT_NEAR(interval, centsOf(static_cast<double>(ratio.n) / ratio.d), EXACT)
                    << c.chord << ", class " << pc;
                meanTuned += tuned[i];
                meanTemperament += temperament[i];
                ++count;
            }
            // The mean is taken over sounding classes only, since only they move.
            EXPECT_NEAR(meanTuned / count, meanTemperament / count, EXACT) << c.chord;
        }
    }
}

TEST(JustIntonation, AProgressionThatPumpsACommaComesBackToItsTonic) {
    // C, A minor, D minor, G7, C: tuned from chord to chord in just intonation, the tonic would
    // come back a syntonic comma (21.5 cents) flat.
    const std::vector<std::vector<int>> progression{
        {48, 64, 67, 72}, {45, 64, 69, 72}, {50, 65, 69, 74}, {43, 65, 71, 74}, {48, 64, 67, 72}};
    const auto ratios = justRatios();
    const FineTuning temperament = fine(TEMPERAMENTS[0].cents);
    // The first chord starts from the temperament; each later one starts from what the chord
    // before left.
    FineTuning tuning = temperament;
    std::vector<FineTuning> settled;
    double largestMove = 0.0;
    for (std::size_t i = 0; i < progression.size(); ++i) {
        const FineTuning next = tuneChordPure(progression[i], temperament, tuning, ratios);
        // Only notes held by the same MIDI number from one chord into the next are measured;
        // largestMove keeps the biggest change of such a note's class offset.
        if (i > 0) {
            // A note held into the next chord moves by what that chord asks: a few cents.
            for (const int note : progression[i]) {
                for (const int held : progression[i - 1]) {
                    if (held == note) {
                        const auto pc = static_cast<std::size_t>(note % 12);
                        largestMove = std::max(largestMove, std::abs(next[pc] - tuning[pc]));
                    }
                }
            }
        }
        tuning = next;
        settled.push_back(tuning);
    }
    // C, E and G are the classes of the first and last chord, both C major, so the tonic chord
    // must land within half a cent of where it began.
    for (const std::size_t pc : {0u, 4u, 7u}) {
        EXPECT_NEAR(settled.back()[pc], settled.front()[pc], 0.5) << pc;
    }
    // A held note must move at all, yet by less than 25 cents.
    EXPECT_LT(largestMove, 25.0);
    EXPECT_GT(largestMove, 0.0);
}

TEST(JustIntonation, SoundingNotesFollowKeysThePedalAndLeaveTheDrumsOut) {
    struct Step {
        std::vector<std::uint8_t> message;
        bool newNote;
        std::vector<int> sounding;
    };
    // Each step gives the bytes, whether take reports a newly sounding note, and the notes
    // expected after it. A key down on two channels sounds until both release it; channel 10
    // (0x99) is ignored; controller 64 is the sustain pedal and controller 123 All Notes Off.
    const std::vector<Step> steps{
        {{0x90, 60, 100}, true, {60}},
        {{0x91, 60, 100}, false, {60}},  // the same note on another channel
        {{0x90, 64, 100}, true, {60, 64}},
        {{0x99, 36, 100}, false, {60, 64}},  // a drum
        {{0x80, 60, 64}, false, {60, 64}},   // still down on channel 2
        {{0x91, 60, 0}, false, {64}},        // a note-on of velocity 0 ends it
        {{0xB0, 64, 127}, false, {64}},
        {{0x80, 64, 64}, false, {64}},  // held by the pedal
        {{0x90, 64, 90}, false, {64}},  // struck again while held: it sounded already
        {{0x80, 64, 64}, false, {64}},
        {{0x90, 67, 90}, true, {64, 67}},
        {{0xB0, 64, 0}, false, {67}},  // pedal up: what it held ends
        {{0xC0, 5}, false, {67}},
        {{0xB0, 123, 0}, false, {}},
    };
    SoundingNotes notes;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(notes.take(steps[i].message), steps[i].newNote) << "step " << i;
        // The expected lists are ascending, so notes() must yield the same order for the
        // comparison to pass.
        const auto now = notes.notes();
        EXPECT_EQ(std::vector<int>(now.begin(), now.end()), steps[i].sounding) << "step " << i;
    }
}

}  // namespace
}  // namespace tonvel
