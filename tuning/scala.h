#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tuning/tuning_format.h"

namespace tonvel {

/// A scale as a Scala .scl file gives it: its description and its degrees 1..n in cents, the
/// last one the period (degree 0, 1/1, is implicit).
struct ScalaScale {
    std::string description;
    std::vector<double> cents;
};

/// A Scala .kbm keyboard mapping: which scale degree each key plays and where the pitches lie.
struct ScalaMapping {
    /// Keys in one repetition of the mapping; 0 maps the keys to the degrees in order.
    int mapSize = 0;
    /// The note on which degree 0 lies.
    int middleNote = 60;
    /// The note that sounds at the reference frequency.
    int referenceNote = 69;
    double referenceHertz = 440.0;
    /// The degree the mapping's repetition moves by; 0 where the file leaves it out.
    int formalOctave = 0;
    /// Per key of a repetition, its degree, or none where the key is left unmapped ("x").
    std::vector<std::optional<int>> keys;
    /// The file's lines of the map size, the formal octave and each key, for messages.
    int mapSizeLine = 0;
    int formalOctaveLine = 0;
    std::vector<int> keyLines;
};

/// Why a file was refused, and where: line 0 is the file as a whole.
struct ScalaError {
    enum class Kind {
        NoCount,        // no note count line
        BadCount,       // the count is not a number
        WrongCount,     // not 12 notes; value: the count
        BadPitch,       // not cents, a ratio or an integer, or not above zero
        MissingPitch,   // fewer pitches than the count says
        NotOctave,      // the scale's period is not 2/1; cents: its size
        BadMapping,     // a .kbm line that is not a number
        NotTwelveKeys,  // the mapping repeats every `value` keys, not 12
        WrongOctave,    // the mapping's formal octave is degree `value`, not the scale's period
        UnmappedKey,    // a key the mapping leaves unmapped ("x"); value: which key of the map
        DoesNotFit,     // no reference lets the form carry the pitches; cents: by how much
    };
    Kind kind;
    int line = 0;
    int value = 0;
    double cents = 0;
    /// True when the keyboard mapping, not the scale, is at fault.
    bool inMapping() const {
        return kind == Kind::BadMapping || kind == Kind::NotTwelveKeys ||
               kind == Kind::WrongOctave || kind == Kind::UnmappedKey;
    }
};

template <typename T>
using ScalaResult = std::variant<T, ScalaError>;

/// Reads a .scl file by Scala's rules: "!" lines are comments, the first other line is the
/// description, the next the note count, then a pitch a line; a pitch with a "." is cents,
/// otherwise a ratio n/d or an integer of any length, and text after it is ignored. CR LF ends
/// and blank lines between pitches are taken.
ScalaResult<ScalaScale> parseScl(std::string_view text);

/// Reads a .kbm file: map size, first and last note to retune, middle note, reference note and
/// frequency, the degree of the formal octave (which may be left out where the map size is 0),
/// then a degree or "x" for each key of the map.
ScalaResult<ScalaMapping> parseKbm(std::string_view text);

/// The twelve pitches a twelve-note octave scale sounds through a mapping: each pitch class's
/// cents from equal temperament on A4 = 440 Hz. Taken are the mappings that repeat every 12 keys
/// (map size 0 or 12, any order of degrees) with the scale's period as their formal octave and
/// every key mapped; the rest are refused, naming the line.
ScalaResult<FineTuning> pitchesThroughMapping(const ScalaScale& scale, const ScalaMapping& mapping);

/// The twelve pitch classes of a twelve-note scale laid on a root: degree k lands on pitch class
/// (root + k) mod 12 with cents(k) - 100 k, and all are moved together so that A deviates by
/// nothing (A keeps the reference pitch, as Scala's default mapping does).
ScalaResult<FineTuning> tuningFromScale(const ScalaScale& scale, int root);

/// A scale as it sounds, before any form carries it: each pitch class's cents from equal
/// temperament on the pitch of A4, which is 0 for A itself, whatever the distances.
struct ScalaPitches {
    std::string description;
    FineTuning cents{};
    int root = 0;
    double referenceHertz = 440.0;
};

/// Lays a .scl on the root (or on the .kbm's middle note) as importScala does, A4 at the
/// reference or where the mapping puts it, and takes every twelve-note octave scale: what sends
/// nothing (an analysis) needs no form's range.
ScalaResult<ScalaPitches> scalaPitches(std::string_view scl, std::optional<std::string_view> kbm,
                                       int root, double referenceHertz);

/// A Scala scale made ready for the tuning window: its pitch classes exact and as whole cents,
/// the root it lies on and the pitch of A4.
struct ScalaTuning {
    std::string description;
    FineTuning fine{};
    Tuning whole{};
    int root = 0;
    double referenceHertz = 440.0;
};

/// Lays a .scl on the root (or on the .kbm's middle note when a mapping is given) and, with a
/// mapping, takes the pitch of A4 from its reference note and frequency; without one the
/// reference stays as given. Where the form cannot carry the pitch classes on that reference,
/// they move together by one amount and the reference by the opposite (one of the offered ones,
/// so that every key sounds the same); only what no reference fits is refused. Nothing is
/// half-taken: any refusal leaves the result empty.
ScalaResult<ScalaTuning> importScala(std::string_view scl, std::optional<std::string_view> kbm,
                                     int root, double referenceHertz,
                                     TuningFormat format = TuningFormat::Gs);

/// A tuning as a .scl file: degree k is pitch class (root + k) mod 12, in cents above the root
/// written as the shortest decimal that reads back as the same pitch, the octave 2/1 last.
/// Loading it on the same root gives the same tuning, A moved to 0.
std::string exportScl(const FineTuning& tuning, int root, std::string_view description);

/// A .kbm file for it: a linear twelve-key mapping with degree 0 on the root's middle-C octave
/// and A4 (note 69) at the pitch it really sounds at, the reference moved by A's deviation.
std::string exportKbm(const FineTuning& tuning, int root, double referenceHertz);

/// A Scala file's text, or none when it cannot be read or is larger than any scale (1 MiB).
std::optional<std::string> readScalaFile(const std::string& path);

/// Whether a tuning and its place need a .kbm to come back as they are.
bool needsKbm(const FineTuning& tuning, int root, double referenceHertz);

}  // namespace tonvel
