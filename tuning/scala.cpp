#include "tuning/scala.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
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

/// A pitch in cents: "701.955" as it stands, "3/2" or "2" as a ratio above zero.
std::optional<double> pitchCents(std::string_view word) {
    if (word.find('.') != std::string_view::npos) {
        return decimal(word);
    }
    const auto slash = word.find('/');
    const auto numerator = wholeNumber(word.substr(0, slash));
    const auto denominator = slash == std::string_view::npos ? std::optional<long long>(1)
                                                             : wholeNumber(word.substr(slash + 1));
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0) {
        return std::nullopt;
    }
    return CENTS_PER_OCTAVE *
           std::log2(static_cast<double>(*numerator) / static_cast<double>(*denominator));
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
    std::vector<std::pair<double, int>> numbers;  // value and line
    for (const Line& line : contentLines(text)) {
        if (numbers.size() == 6) {
            break;
        }
        const std::string_view word = firstWord(line.text);
        if (word.empty()) {
            continue;
        }
        const auto value = decimal(word);
        if (!value) {
            return ScalaError{ScalaError::Kind::BadMapping, line.number};
        }
        numbers.emplace_back(*value, line.number);
    }
    if (numbers.size() < 6) {
        return ScalaError{ScalaError::Kind::BadMapping};
    }
    // The middle and reference notes are MIDI notes; the frequency is above zero.
    for (std::size_t i : {3U, 4U}) {
        const double note = numbers[i].first;
        if (note < 0 || note > 127 || note != std::floor(note)) {
            return ScalaError{ScalaError::Kind::BadMapping, numbers[i].second};
        }
    }
    if (numbers[5].first <= 0) {
        return ScalaError{ScalaError::Kind::BadMapping, numbers[5].second};
    }
    ScalaMapping mapping;
    mapping.middleNote = static_cast<int>(numbers[3].first);
    mapping.referenceNote = static_cast<int>(numbers[4].first);
    mapping.referenceHertz = numbers[5].first;
    return mapping;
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

ScalaResult<Tuning> wholeCents(const FineTuning& tuning) {
    Tuning whole{};
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        // std::lround rounds half away from zero.
        const long cents = std::lround(tuning[static_cast<std::size_t>(p)]);
        if (cents < TUNING_MIN || cents > TUNING_MAX) {
            return ScalaError{ScalaError::Kind::OutOfRange, 0, p};
        }
        whole[static_cast<std::size_t>(p)] = static_cast<int>(cents);
    }
    return whole;
}

namespace {

std::string cents(double value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.5f", value);
    return text.data();
}

}  // namespace

ScalaResult<ScalaTuning> importScala(std::string_view scl, std::optional<std::string_view> kbm,
                                     int root, double referenceHertz) {
    const auto scale = parseScl(scl);
    if (const auto* error = std::get_if<ScalaError>(&scale)) {
        return *error;
    }
    std::optional<ScalaMapping> mapping;
    if (kbm) {
        auto parsed = parseKbm(*kbm);
        if (const auto* error = std::get_if<ScalaError>(&parsed)) {
            return *error;
        }
        mapping = std::get<ScalaMapping>(parsed);
        root = mapping->middleNote;
    }
    ScalaTuning result;
    result.description = std::get<ScalaScale>(scale).description;
    result.root = ((root % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES;
    const auto fine = tuningFromScale(std::get<ScalaScale>(scale), result.root);
    if (const auto* error = std::get_if<ScalaError>(&fine)) {
        return *error;
    }
    result.fine = std::get<FineTuning>(fine);
    const auto whole = wholeCents(result.fine);
    if (const auto* error = std::get_if<ScalaError>(&whole)) {
        return *error;
    }
    result.whole = std::get<Tuning>(whole);
    result.referenceHertz = referenceHertz;
    if (mapping) {
        // The reference note sounds at the mapping's frequency: A4 lies as many equal-tempered
        // semitones and as many cents of deviation below it as the note lies above A4.
        const int note = mapping->referenceNote;
        const double deviation = result.fine[static_cast<std::size_t>(
            ((note % PITCH_CLASSES) + PITCH_CLASSES) % PITCH_CLASSES)];
        const double a4 = mapping->referenceHertz *
                          std::exp2(-((note - A4_NOTE) * 100.0 + deviation) / CENTS_PER_OCTAVE);
        const double offered = std::round(a4 * 10.0) / 10.0;
        if (!std::isfinite(a4) || offered < REFERENCE_LOWEST_HERTZ ||
            offered > REFERENCE_HIGHEST_HERTZ) {
            return ScalaError{ScalaError::Kind::BadReference};
        }
        result.referenceHertz = a4;
    }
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
    return root != 0 || referenceTenths(referenceHertz) != 0 || tuning[A_PITCH_CLASS] != 0.0;
}

}  // namespace tonvel
