#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tuning/tuning_messages.h"

namespace tonvel {

/// A scale as a Scala .scl file gives it: its description and its degrees 1..n in cents, the
/// last one the period (degree 0, 1/1, is implicit).
struct ScalaScale {
    std::string description;
    std::vector<double> cents;
};

/// What a Scala .kbm keyboard mapping says that matters here: the note on which degree 0 lies,
/// and the note that sounds at the reference frequency.
struct ScalaMapping {
    int middleNote = 60;
    int referenceNote = 69;
    double referenceHertz = 440.0;
};

/// Why a file was refused, and where: line 0 is the file as a whole.
struct ScalaError {
    enum class Kind {
        NoCount,       // no note count line
        BadCount,      // the count is not a number
        WrongCount,    // not 12 notes; value: the count
        BadPitch,      // not cents, a ratio or an integer, or not above zero
        MissingPitch,  // fewer pitches than the count says
        BadMapping,    // a .kbm line that is not a number
        OutOfRange,    // value: the pitch class whose cents leave -64..63
        BadReference,  // the mapping puts A4 outside the reference range
    };
    Kind kind;
    int line = 0;
    int value = 0;
    /// True when the keyboard mapping, not the scale, is at fault.
    bool inMapping() const { return kind == Kind::BadMapping || kind == Kind::BadReference; }
};

template <typename T>
using ScalaResult = std::variant<T, ScalaError>;

/// Reads a .scl file by Scala's rules: "!" lines are comments, the first other line is the
/// description, the next the note count, then a pitch a line; a pitch with a "." is cents,
/// otherwise a ratio n/d or an integer, and text after it is ignored. CR LF ends and blank lines
/// between pitches are taken.
ScalaResult<ScalaScale> parseScl(std::string_view text);

/// Reads the first six numbers of a .kbm file: map size, first and last note, middle note,
/// reference note and reference frequency.
ScalaResult<ScalaMapping> parseKbm(std::string_view text);

/// The twelve pitch classes of a twelve-note scale laid on a root: degree k lands on pitch class
/// (root + k) mod 12 with cents(k) - 100 k, and all are moved together so that A deviates by
/// nothing (A keeps the reference pitch, as Scala's default mapping does).
ScalaResult<FineTuning> tuningFromScale(const ScalaScale& scale, int root);

/// Whole cents, rounded half away from zero, each within -64..63.
ScalaResult<Tuning> wholeCents(const FineTuning& tuning);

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
/// reference stays as given. Nothing is half-taken: any refusal leaves the result empty.
ScalaResult<ScalaTuning> importScala(std::string_view scl, std::optional<std::string_view> kbm,
                                     int root, double referenceHertz);

/// A tuning as a .scl file: degree k is pitch class (root + k) mod 12, in cents above the root,
/// the octave 2/1 last. Loading it on the same root gives the same tuning, A moved to 0.
std::string exportScl(const FineTuning& tuning, int root, std::string_view description);

/// A .kbm file for it: a linear twelve-key mapping with degree 0 on the root's middle-C octave
/// and A4 (note 69) at the pitch it really sounds at, the reference moved by A's deviation.
std::string exportKbm(const FineTuning& tuning, int root, double referenceHertz);

/// A Scala file's text, or none when it cannot be read or is larger than any scale (1 MiB).
std::optional<std::string> readScalaFile(const std::string& path);

/// Whether a tuning and its place need a .kbm to come back as they are.
bool needsKbm(const FineTuning& tuning, int root, double referenceHertz);

}  // namespace tonvel
