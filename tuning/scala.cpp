#include "tuning/scala.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tonvel {

namespace {

constexpr int A_PITCH_CLASS = 9;
constexpr int A4_NOTE = 69;
constexpr int MIDDLE_C = 60;
constexpr double CENTS_PER_OCTAVE = 1200.0;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

/// The file's lines without their ends, numbered from 1, comments left out.
struct Line {
    int number;
    std::string_view text;
};

std::vector<Line> contentLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() != '!') {
            lines.push_back({number, line});
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

/// The first word of a line.
std::string_view firstWord(std::string_view line) {
    line = trim(line);
    const auto end = line.find_first_of(" \t");
    return end == std::string_view::npos ? line : line.substr(0, end);
}

std::optional<long long> wholeNumber(std::string_view word) {
    long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> decimal(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

/// log2 of a whole number of any length written in decimal digits; none for anything else.
std::optional<double> log2OfDigits(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    // The leading seventeen digits carry all a double holds; the rest are powers of ten.
    constexpr std::size_t KEPT = 17;
    const std::size_t kept = std::min(digits.size(), KEPT);
    double leading = 0;
    std::from_chars(digits.data(), digits.data() + kept, leading);
    if (leading <= 0) {
        return std::nullopt;
    }
    return std::log2(leading) + static_cast<double>(digits.size() - kept) * std::log2(10.0);
}

/// A pitch in cents: "701.955" as it stands, "3/2" or "2" as a ratio above zero, its integers
/// of any length.
std::optional<double> pitchCents(std::string_view word) {
    if (word.find('.') != std::string_view::npos) {
        return decimal(word);
    }
    const auto slash = word.find('/');
    const auto numerator = log2OfDigits(word.substr(0, slash));
    const auto denominator = slash == std::string_view::npos ? std::optional<double>(0.0)
                                                             : log2OfDigits(word.substr(slash + 1));
    if (!numerator || !denominator) {
        return std::nullopt;
    }
    return CENTS_PER_OCTAVE * (*numerator - *denominator);
}

}  // namespace

ScalaResult<ScalaScale> parseScl(std::string_view text) {
    const std::vector<Line> lines = contentLines(text);
    if (lines.empty()) {
        return ScalaError{ScalaError::Kind::NoCount};
    }
    ScalaScale scale;
    scale.description = std::string(trim(lines.front().text));
    std::size_t next = 1;
    auto skipBlank = [&] {
        while (next < lines.size() && trim(lines[next].text).empty()) {
            ++next;
        }
    };
    skipBlank();
    if (next == lines.size()) {
        return ScalaError{ScalaError::Kind::NoCount};
    }
    const Line& countLine = lines[next++];
    const auto count = wholeNumber(firstWord(countLine.text));
    if (!count || *count < 0) {
        return ScalaError{ScalaError::Kind::BadCount, countLine.number};
    }
    for (long long k = 0; k < *count; ++k) {
        skipBlank();
        if (next == lines.size()) {
            return ScalaError{ScalaError::Kind::MissingPitch, 0, static_cast<int>(*count)};
        }
        const Line& pitchLine = lines[next++];
        const auto cents = pitchCents(firstWord(pitchLine.text));
        if (!cents) {
            return ScalaError{ScalaError::Kind::BadPitch, pitchLine.number};
        }
        scale.cents.push_back(*cents);
    }
    return scale;
}

ScalaResult<ScalaMapping> parseKbm(std::string_view text) {
    std::vector<Line> lines;
    for (const Line& line : contentLines(text)) {
        if (!firstWord(line.text).empty()) {
            lines.push_back(line);
        }
    }
    // The seven numbers of the head: map size, first and last note, middle note, reference note
    // and frequency, formal octave.
    std::vector<double> head;
    for (std::size_t i = 0; i < lines.size() && head.size() < 7; ++i) {
        const auto value = decimal(firstWord(lines[i].text));
        if (!value) {
            return ScalaError{ScalaError::Kind::BadMapping, lines[i].number};
        }
        head.push_back(*value);
    }
    auto whole = [&](std::size_t i, double lowest, double highest) {
        return head[i] >= lowest && head[i] <= highest && head[i] == std::floor(head[i]);
    };
    const bool linear = !head.empty() && head[0] == 0;
    if (head.size() < (linear ? 6U : 7U)) {
        return ScalaError{ScalaError::Kind::BadMapping};
    }
    constexpr double LARGEST_MAP = 1 << 16;
    constexpr long long LARGEST_DEGREE = 1 << 16;
    if (!whole(0, 0, LARGEST_MAP)) {
        return ScalaError{ScalaError::Kind::BadMapping, lines[0].number};
    }
    // The middle and reference notes are MIDI notes; the frequency is above zero.
    for (std::size_t i : {1U, 2U, 3U, 4U}) {
        if (!whole(i, 0, 127)) {
            return ScalaError{ScalaError::Kind::BadMapping, lines[i].number};
        }
    }
    if (head[5] <= 0) {
        return ScalaError{ScalaError::Kind::BadMapping, lines[5].number};
    }
    ScalaMapping mapping;
    mapping.mapSize = static_cast<int>(head[0]);
    mapping.mapSizeLine = lines[0].number;
    mapping.middleNote = static_cast<int>(head[3]);
    mapping.referenceNote = static_cast<int>(head[4]);
    mapping.referenceHertz = head[5];
    if (head.size() == 7) {
        if (!whole(6, 0, LARGEST_MAP)) {
            return ScalaError{ScalaError::Kind::BadMapping, lines[6].number};
        }
        mapping.formalOctave = static_cast<int>(head[6]);
        mapping.formalOctaveLine = lines[6].number;
    }
    const auto keys = static_cast<std::size_t>(mapping.mapSize);
    for (std::size_t i = 7; i < lines.size() && mapping.keys.size() < keys; ++i) {
        const std::string_view word = firstWord(lines[i].text);
        mapping.keyLines.push_back(lines[i].number);
        if (word == "x" || word == "X") {
            mapping.keys.emplace_back();
            continue;
        }
        const auto degree = wholeNumber(word);
        if (!degree || std::abs(*degree) > LARGEST_DEGREE) {
            return ScalaError{ScalaError::Kind::BadMapping, lines[i].number};
        }
        mapping.keys.emplace_back(static_cast<int>(*degree));
    }
    // Keys the file does not list are unmapped, as Scala reads them.
    while (mapping.keys.size() < keys) {
        mapping.keys.emplace_back();
        mapping.keyLines.push_back(0);
    }
    return mapping;
}

namespace {

int floorDiv(int a, int b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

ScalaResult<FineTuning> pitchesThroughMapping(const ScalaScale& scale,
                                              const ScalaMapping& mapping) {
    const int notes = static_cast<int>(scale.cents.size());
    if (notes != PITCH_CLASSES) {
        return ScalaError{ScalaError::Kind::WrongCount, 0, notes};
    }
    const double period = scale.cents.back();
    if (std::abs(period - CENTS_PER_OCTAVE) > 1e-6) {
        ScalaError error{ScalaError::Kind::NotOctave};
        error.cents = period;
        return error;
    }
    if (mapping.mapSize != 0 && mapping.mapSize != PITCH_CLASSES) {
        return ScalaError{ScalaError::Kind::NotTwelveKeys, mapping.mapSizeLine, mapping.mapSize};
    }
    if (mapping.mapSize != 0 && mapping.formalOctave != notes) {
        return ScalaError{ScalaError::Kind::WrongOctave, mapping.formalOctaveLine,
                          mapping.formalOctave};
    }
    for (std::size_t key = 0; key < mapping.keys.size(); ++key) {
        if (!mapping.keys[key]) {
            return ScalaError{ScalaError::Kind::UnmappedKey, mapping.keyLines[key],
                              static_cast<int>(key)};
        }
    }
    // The cents of a degree above degree 0, periods and all.
    auto degreeCents = [&](int degree) {
        const int periods = floorDiv(degree, notes);
        const int step = degree - periods * notes;
        return periods * period +
               (step == 0 ? 0.0 : scale.cents[static_cast<std::size_t>(step - 1)]);
    };
    // The cents of a note above the middle note's degree 0.
    auto noteCents = [&](int note) {
        const int offset = note - mapping.middleNote;
        if (mapping.mapSize == 0) {
            return degreeCents(offset);
        }
        const int repeats = floorDiv(offset, PITCH_CLASSES);
        const int key = offset - repeats * PITCH_CLASSES;
        return degreeCents(*mapping.keys[static_cast<std::size_t>(key)] + repeats * notes);
    };
    const double reference = noteCents(mapping.referenceNote);
    const double referenceFrom440 = CENTS_PER_OCTAVE * std::log2(mapping.referenceHertz / 440.0);
    FineTuning pitches{};
    for (int note = mapping.middleNote; note < mapping.middleNote + PITCH_CLASSES; ++note) {
        const double from440 = referenceFrom440 + noteCents(note) - reference;
        pitches[static_cast<std::size_t>(note % PITCH_CLASSES)] =
            from440 - 100.0 * (note - A4_NOTE);
    }
    return pitches;
}

ScalaResult<FineTuning> tuningFromScale(const ScalaScale& scale, int root) {
    if (scale.cents.size() != static_cast<std::size_t>(PITCH_CLASSES)) {
        return ScalaError{ScalaError::Kind::WrongCount, 0, static_cast<int>(scale.cents.size())};
    }
    const int r = ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    FineTuning tuning{};
    for (int k = 0; k < PITCH_CLASSES; ++k) {
        const double cents = k == 0 ? 0.0 : scale.cents[static_cast<std::size_t>(k - 1)];
        tuning[static_cast<std::size_t>((r + k) % PITCH_CLASSES)] = cents - 100.0 * k;
    }
    const double a = tuning[A_PITCH_CLASS];
    for (double& cents : tuning) {
        cents -= a;
    }
    return tuning;
}

namespace {

/// Cents as the shortest decimal (at least one place, as Scala has cents) that reads back as
/// the same pitch: within a billionth of a cent, far below anything a message carries.
std::string cents(double value) {
    std::array<char, 48> text{};
    for (int places = 1; places <= 12; ++places) {
        std::snprintf(text.data(), text.size(), "%.*f", places, value);
        if (std::abs(std::strtod(text.data(), nullptr) - value) < 1e-9) {
            break;
        }
    }
    return text.data();
}

}  // namespace

namespace {

/// A .scl through its .kbm, or through Scala's own mapping: degree 0 on the root's middle-C
/// octave, A keeping the reference pitch.
struct Mapped {
    std::string description;
    /// Each pitch class's cents from equal temperament on A4 = 440 Hz.
    FineTuning from440{};
    int root = 0;
};

ScalaResult<Mapped> mapScale(std::string_view scl, std::optional<std::string_view> kbm, int root,
                             double referenceHertz) {
    const auto scale = parseScl(scl);
    if (const auto* error = std::get_if<ScalaError>(&scale)) {
        return *error;
    }
    ScalaMapping mapping;
    mapping.middleNote = MIDDLE_C + ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    mapping.referenceNote = A4_NOTE;
    mapping.referenceHertz = referenceHertz;
    if (kbm) {
        auto parsed = parseKbm(*kbm);
        if (const auto* error = std::get_if<ScalaError>(&parsed)) {
            return *error;
        }
        mapping = std::get<ScalaMapping>(parsed);
    }
    const auto pitches = pitchesThroughMapping(std::get<ScalaScale>(scale), mapping);
    if (const auto* error = std::get_if<ScalaError>(&pitches)) {
        return *error;
    }
    return Mapped{std::get<ScalaScale>(scale).description, std::get<FineTuning>(pitches),
                  mapping.middleNote % PITCH_CLASSES};
}

}  // namespace

ScalaResult<ScalaPitches> scalaPitches(std::string_view scl, std::optional<std::string_view> kbm,
                                       int root, double referenceHertz) {
    const auto mapped = mapScale(scl, kbm, root, referenceHertz);
    if (const auto* error = std::get_if<ScalaError>(&mapped)) {
        return *error;
    }
    const Mapped& scale = std::get<Mapped>(mapped);
    ScalaPitches result;
    result.description = scale.description;
    result.root = scale.root;
    const double a = scale.from440[A_PITCH_CLASS];
    result.referenceHertz = kbm ? 440.0 * std::exp2(a / CENTS_PER_OCTAVE) : referenceHertz;
    for (std::size_t i = 0; i < result.cents.size(); ++i) {
        result.cents[i] = scale.from440[i] - a;
    }
    return result;
}

ScalaResult<ScalaTuning> importScala(std::string_view scl, std::optional<std::string_view> kbm,
                                     int root, double referenceHertz, TuningFormat format) {
    const auto mapped = mapScale(scl, kbm, root, referenceHertz);
    if (const auto* error = std::get_if<ScalaError>(&mapped)) {
        return *error;
    }
    const Mapped& scale = std::get<Mapped>(mapped);
    // The reference the file asks for (where A4 sounds), or the one in use.
    const double preferred =
        kbm ? 440.0 * std::exp2(scale.from440[A_PITCH_CLASS] / CENTS_PER_OCTAVE) : referenceHertz;
    const auto fitted = fitTuning(scale.from440, preferred, format);
    if (const auto* out = std::get_if<double>(&fitted)) {
        ScalaError error{ScalaError::Kind::DoesNotFit};
        error.cents = *out;
        return error;
    }
    const FittedTuning& tuning = std::get<FittedTuning>(fitted);
    ScalaTuning result;
    result.description = scale.description;
    result.root = scale.root;
    result.fine = tuning.fine;
    result.whole = tuning.whole;
    result.referenceHertz = tuning.referenceHertz;
    return result;
}

std::string exportScl(const FineTuning& tuning, int root, std::string_view description) {
    const int r = ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    std::string text = "! tonvel.scl\r\n!\r\n";
    text += description;
    text += "\r\n 12\r\n!\r\n";
    const double rootDeviation = tuning[static_cast<std::size_t>(r)];
    for (int k = 1; k < PITCH_CLASSES; ++k) {
        const double deviation = tuning[static_cast<std::size_t>((r + k) % PITCH_CLASSES)];
        text += ' ' + cents(100.0 * k + deviation - rootDeviation) + "\r\n";
    }
    text += " 2/1\r\n";
    return text;
}

std::string exportKbm(const FineTuning& tuning, int root, double referenceHertz) {
    const int r = ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    const double a4 = referenceHertz * std::exp2(tuning[A_PITCH_CLASS] / CENTS_PER_OCTAVE);
    std::string text = "! tonvel.kbm\r\n";
    text += "! Map size\r\n0\r\n";
    text += "! First and last note to retune\r\n0\r\n127\r\n";
    text += "! Middle note, on which degree 0 lies\r\n" + std::to_string(MIDDLE_C + r) + "\r\n";
    text += "! Reference note and its frequency\r\n" + std::to_string(A4_NOTE) + "\r\n";
    text += cents(a4) + "\r\n";
    text += "! Degree of the formal octave\r\n12\r\n";
    return text;
}

std::optional<std::string> readScalaFile(const std::string& path) {
    constexpr std::streamsize LIMIT = 1 << 20;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(LIMIT) + 1, '\0');
    file.read(text.data(), LIMIT + 1);
    if (file.bad() || file.gcount() > LIMIT) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

bool needsKbm(const FineTuning& tuning, int root, double referenceHertz) {
    return root != 0 || referenceHertz != 440.0 || tuning[A_PITCH_CLASS] != 0.0;
}

}  // namespace tonvel
