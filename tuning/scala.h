#pragma once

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
    };
    Kind kind;
    int line = 0;
    int value = 0;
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

}  // namespace tonvel
