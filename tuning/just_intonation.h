#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tuning/tuning_messages.h"

namespace tonvel {

/// A just ratio n/d above a root.
struct JustRatio {
    int n = 1;
    int d = 1;
    /// Its distance from the equal-tempered interval of `semitones`, in cents.
    double centsFromEqual(int semitones) const;
};

/// Which minor seventh a chord takes above its root. The values are stored in the settings
/// file.
enum class MinorSeventh { NineFifths, SixteenNinths, Harmonic };

/// The ratio of each interval above a root, by semitones (0 is the root itself, 1/1): minor
/// second 16/15, major second 9/8, minor third 6/5, major third 5/4, fourth 4/3, tritone 45/32,
/// fifth 3/2, minor sixth 8/5, major sixth 5/3, the minor seventh chosen (9/5, 16/9 or the
/// harmonic 7/4), major seventh 15/8.
std::array<JustRatio, PITCH_CLASSES> justRatios(MinorSeventh seventh = MinorSeventh::NineFifths);

/// The pitch classes of a set of sounding notes, bit 0 for C.
using PitchClassSet = std::bitset<PITCH_CLASSES>;

/// The root of the chord the sounding notes make: the pitch class among them above which the
/// intervals of the others are the simplest just ratios (the least sum of log2(n·d)). Of roots
/// that are as simple, the one whose lowest note is the lowest. None for no notes.
std::optional<int> chordRoot(std::span<const int> notes,
                             const std::array<JustRatio, PITCH_CLASSES>& ratios);

/// The tuning of the twelve pitch classes, in cents from equal temperament, once the sounding
/// notes are tuned pure above their chord's root: every sounding class at the root's offset plus
/// its ratio's distance from equal temperament, the root's offset chosen so that the mean of the
/// sounding classes' offsets is the temperament's mean for them (so the music cannot wander off
/// by commas). Classes that do not sound keep their values in `current`.
FineTuning tuneChordPure(std::span<const int> notes, const FineTuning& temperament,
                         const FineTuning& current,
                         const std::array<JustRatio, PITCH_CLASSES>& ratios);

/// One interval of a sounding chord above its root, as a tuning makes it.
struct ChordInterval {
    int pitchClass = 0;
    /// Its size above the root in cents, the octaves left out.
    double cents = 0.0;
    /// The just ratio it aims at.
    JustRatio ratio;
    /// How often its nearest partials beat a second (the ratio's denominator's partial of the
    /// upper note against the numerator's of the root), the root in octave `octave`.
    double beats = 0.0;
};

/// The intervals above the chord's root of the sounding notes under a tuning (each pitch class's
/// cents from equal temperament on A4 = `referenceHertz`); none for fewer than two classes.
std::vector<ChordInterval> chordIntervals(std::span<const int> notes, const FineTuning& tuning,
                                          double referenceHertz, int octave,
                                          const std::array<JustRatio, PITCH_CLASSES>& ratios);

/// The notes that sound on the channels a player tunes live: keys down, and keys let go while
/// the sustain pedal holds them. Channel 10 (the drums) is left out.
class SoundingNotes {
  public:
    /// Takes a channel message; true when it starts a note that did not sound before.
    bool take(std::span<const std::uint8_t> message);
    /// Every note that sounds now, on any channel, each once, lowest first.
    std::span<const int> notes() const;
    void clear();

  private:
    static constexpr std::size_t CHANNELS = 16;
    std::array<std::bitset<128>, CHANNELS> m_down{};
    std::array<std::bitset<128>, CHANNELS> m_held{};  // let go under the pedal
    std::bitset<CHANNELS> m_pedal;
    // The list notes() gives, made anew at each call.
    mutable std::array<int, 128> m_list{};
    mutable std::size_t m_count = 0;
};

}  // namespace tonvel
