/*
 * Works out just intonation for the notes that sound. chordRoot picks the pitch class above which
 * the other sounding classes make the simplest just ratios. tuneChordPure retunes the sounding
 * classes pure above that root while keeping their mean offset on the temperament's, and
 * chordIntervals reports each interval's cents and beat rate under a tuning. SoundingNotes follows
 * note on, note off, sustain and all-off messages per channel, and its notes() list is what both
 * chord functions take; each of them calls chordRoot itself with the ratio table it is given.
 */
#include "tuning/just_intonation.h"

#include <cmath>
#include <limits>

namespace tonvel {

namespace {

constexpr int NOTE_OFF = 0x80;
constexpr int NOTE_ON = 0x90;
constexpr int CONTROL_CHANGE = 0xB0;
// Counted from zero, so this is MIDI channel 10.
constexpr int DRUM_CHANNEL = 9;
constexpr std::uint8_t CC_SUSTAIN = 64;
constexpr std::uint8_t CC_ALL_SOUND_OFF = 120;
constexpr std::uint8_t CC_ALL_NOTES_OFF = 123;
// Two roots whose sums differ by less than this are as simple as each other.
constexpr double SAME_SIMPLICITY = 1e-9;

int pitchClass(int note) {
    // Adding PITCH_CLASSES after % keeps negative differences in range: with twelve classes, -3
    // gives ((-3 % 12) + 12) % 12 = 9.
    return ((note % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
}

std::size_t index(int pitchClass) {
    return static_cast<std::size_t>(pitchClass);
}

PitchClassSet classesOf(std::span<const int> notes) {
    PitchClassSet classes;
    for (const int note : notes) {
        classes.set(index(pitchClass(note)));
    }
    return classes;
}

}  // namespace

double JustRatio::centsFromEqual(int semitones) const {
    // For example, 5/4 at 4 semitones gives 1200·log2(1.25) − 400 = 386.31 − 400 = −13.69 cents.
    return 1200.0 * std::log2(static_cast<double>(n) / d) - 100.0 * semitones;
}

std::array<JustRatio, PITCH_CLASSES> justRatios(MinorSeventh seventh) {
    // Entry 10 (ten semitones) takes the seventh chosen; any value other than the two named gives
    // 9/5.
    const JustRatio minorSeventh = seventh == MinorSeventh::SixteenNinths ? JustRatio{16, 9}
                                   : seventh == MinorSeventh::Harmonic    ? JustRatio{7, 4}
                                                                          : JustRatio{9, 5};
    return {{{1, 1},
             {16, 15},
             {9, 8},
             {6, 5},
             {5, 4},
             {4, 3},
             {45, 32},
             {3, 2},
             {8, 5},
             {5, 3},
             minorSeventh,
             {15, 8}}};
}

std::optional<int> chordRoot(std::span<const int> notes,
                             const std::array<JustRatio, PITCH_CLASSES>& ratios) {
    // Classes, not notes, are compared, so a note doubled in another octave adds nothing to a
    // root's sum.
    const PitchClassSet classes = classesOf(notes);
    std::optional<int> best;
    double bestSum = std::numeric_limits<double>::infinity();
    int bestLowest = std::numeric_limits<int>::max();
    for (int root = 0; root < PITCH_CLASSES; ++root) {
        if (!classes.test(index(root))) {
            continue;
        }
        double sum = 0.0;
        for (int other = 0; other < PITCH_CLASSES; ++other) {
            if (other != root && classes.test(index(other))) {
                const JustRatio& ratio = ratios[index(pitchClass(other - root))];
                // For C E G, root C gives log2(20) + log2(6) = 6.91, root G gives log2(12) +
                // log2(15) = 7.49, and root E gives log2(40) + log2(30) = 10.23, so C is chosen. A
                // lone class sums to 0 and becomes the root.
                sum += std::log2(static_cast<double>(ratio.n) * ratio.d);
            }
        }
        // The lowest sounding note of this root's class, used only to break ties.
        int lowest = std::numeric_limits<int>::max();
        for (const int note : notes) {
            if (pitchClass(note) == root && note < lowest) {
                lowest = note;
            }
        }
        // Sums within SAME_SIMPLICITY count as equal. An augmented triad C E G# sums to log2(20) +
        // log2(40) above each of its classes, so the root whose class holds the lowest note wins.
        const bool simpler = sum < bestSum - SAME_SIMPLICITY;
        const bool asSimple = !simpler && sum <= bestSum + SAME_SIMPLICITY;
        if (simpler || (asSimple && lowest < bestLowest)) {
            best = root;
            bestSum = sum;
            bestLowest = lowest;
        }
    }
    return best;
}

FineTuning tuneChordPure(std::span<const int> notes, const FineTuning& temperament,
                         const FineTuning& current,
                         const std::array<JustRatio, PITCH_CLASSES>& ratios) {
    const std::optional<int> root = chordRoot(notes, ratios);
    // chordRoot finds no root only when no notes sound; `current` then comes back unchanged.
    if (!root) {
        return current;
    }
    const PitchClassSet classes = classesOf(notes);
    std::array<double, PITCH_CLASSES> fromRoot{};
    double temperamentSum = 0.0;
    double fromRootSum = 0.0;
    for (int pc = 0; pc < PITCH_CLASSES; ++pc) {
        if (classes.test(index(pc))) {
            const int semitones = pitchClass(pc - *root);
            // Each class's distance, in cents, between its pure ratio above the root and equal
            // temperament; the root itself gets 0.
            fromRoot[index(pc)] = ratios[index(semitones)].centsFromEqual(semitones);
            temperamentSum += temperament[index(pc)];
            fromRootSum += fromRoot[index(pc)];
        }
    }
    // Never zero here, since a root was found among the classes.
    const auto count = static_cast<double>(classes.count());
    // The tuned offsets sum to count·rootOffset + fromRootSum, which equals temperamentSum. For C
    // E G in equal temperament, fromRoot is 0, −13.69 and +1.96, so rootOffset is 3.91, giving C
    // 3.91, E −9.78 and G 5.87, whose mean is 0.
    const double rootOffset = (temperamentSum - fromRootSum) / count;
    FineTuning tuned = current;
    for (int pc = 0; pc < PITCH_CLASSES; ++pc) {
        if (classes.test(index(pc))) {
            tuned[index(pc)] = rootOffset + fromRoot[index(pc)];
        }
    }
    return tuned;
}

std::vector<ChordInterval> chordIntervals(std::span<const int> notes, const FineTuning& tuning,
                                          double referenceHertz, int octave,
                                          const std::array<JustRatio, PITCH_CLASSES>& ratios) {
    std::vector<ChordInterval> intervals;
    const std::optional<int> root = chordRoot(notes, ratios);
    if (!root) {
        return intervals;
    }
    const PitchClassSet classes = classesOf(notes);
    // A pitch class's frequency in an octave, C to B, as the tuning makes it.
    const auto hertz = [&](int pc, int inOctave) {
        // Semitones from A4, with class 9 as A: class 0 in octave 4 at offset 0 is −9, which gives
        // 261.63 Hz when referenceHertz is 440.
        const double semitones = pc - 9 + 12.0 * (inOctave - 4) + tuning[index(pc)] / 100.0;
        return referenceHertz * std::exp2(semitones / 12.0);
    };
    const double rootHertz = hertz(*root, octave);
    // Steps start at 1 so the root itself is not listed, and the intervals come out in ascending
    // order above the root.
    for (int step = 1; step < PITCH_CLASSES; ++step) {
        const int pc = pitchClass(*root + step);
        if (!classes.test(index(pc))) {
            continue;
        }
        ChordInterval interval;
        interval.pitchClass = pc;
        // For example, step 4 with E at −13.69 and C at 0 gives 386.31 cents.
        interval.cents = 100.0 * step + tuning[index(pc)] - tuning[index(*root)];
        interval.ratio = ratios[index(step)];
        // A class numbered below the root's is taken one octave up, so the upper note always lies
        // above the root: above root A (9), C (0) is in octave + 1.
        const double upper = hertz(pc, pc > *root ? octave : octave + 1);
        // For a pure 3/2 the two partials meet and the result is 0. A root at 200 Hz with a fifth
        // at 300.5 Hz gives |2·300.5 − 3·200| = 1 beat a second.
        interval.beats = std::abs(interval.ratio.d * upper - interval.ratio.n * rootHertz);
        intervals.push_back(interval);
    }
    return intervals;
}

bool SoundingNotes::take(std::span<const std::uint8_t> message) {
    // Only three-byte channel messages with status 0x80 to 0xEF are taken; shorter messages and
    // system messages change nothing.
    if (message.size() < 3 || message[0] < NOTE_OFF || message[0] >= 0xF0) {
        return false;
    }
    const int kind = message[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(message[0] & 0x0F);
    // Drum notes never count as sounding, so they never start a retune.
    if (channel == DRUM_CHANNEL) {
        return false;
    }
    const auto note = static_cast<std::size_t>(message[1] & 0x7F);
    if (kind == NOTE_ON && message[2] != 0) {
        bool sounded = false;
        for (std::size_t c = 0; c < CHANNELS; ++c) {
            // A note that already sounds on any channel, held down or kept by the pedal, is not
            // new. Striking it again moves it from held to down.
            sounded = sounded || m_down[c].test(note) || m_held[c].test(note);
        }
        m_down[channel].set(note);
        m_held[channel].reset(note);
        return !sounded;
    }
    // A note on with velocity 0 arrives here and is handled as a note off.
    if (kind == NOTE_OFF || kind == NOTE_ON) {
        // A release is ignored for a note that is not down. A note is kept as held only if the
        // pedal is down on its channel when the key is let go.
        if (m_down[channel].test(note)) {
            m_down[channel].reset(note);
            if (m_pedal.test(channel)) {
                m_held[channel].set(note);
            }
        }
        return false;
    }
    if (kind == CONTROL_CHANGE) {
        if (message[1] == CC_SUSTAIN) {
            // Values of 64 and above mean the pedal is down. Letting it go drops the held notes of
            // that channel only.
            m_pedal.set(channel, message[2] >= 64);
            if (message[2] < 64) {
                m_held[channel].reset();
            }
        } else if (message[1] == CC_ALL_SOUND_OFF || message[1] == CC_ALL_NOTES_OFF) {
            // Both all-off controllers drop the channel's down and held notes but leave its pedal
            // state alone.
            m_down[channel].reset();
            m_held[channel].reset();
        }
    }
    return false;
}

std::span<const int> SoundingNotes::notes() const {
    // The span returned points into m_list, so the next call rewrites what an earlier span shows.
    m_count = 0;
    for (std::size_t note = 0; note < 128; ++note) {
        bool sounds = false;
        for (std::size_t c = 0; c < CHANNELS; ++c) {
            sounds = sounds || m_down[c].test(note) || m_held[c].test(note);
        }
        if (sounds) {
            m_list[m_count++] = static_cast<int>(note);
        }
    }
    return {m_list.data(), m_count};
}

void SoundingNotes::clear() {
    m_down = {};
    m_held = {};
    m_pedal.reset();
    m_count = 0;
}

}  // namespace tonvel
