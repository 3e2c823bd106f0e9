#include "tuning/scala.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace tonvel {

namespace {

constexpr int A_PITCH_CLASS = 9;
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
    std::vector<double> numbers;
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
        numbers.push_back(*value);
    }
    if (numbers.size() < 6) {
        return ScalaError{ScalaError::Kind::BadMapping};
    }
    ScalaMapping mapping;
    mapping.middleNote = static_cast<int>(numbers[3]);
    mapping.referenceNote = static_cast<int>(numbers[4]);
    mapping.referenceHertz = numbers[5];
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

}  // namespace tonvel
