#include "tuning/tuning_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "settings/settings_file.h"

namespace tonvel {

namespace {

constexpr std::string_view TUNING_SECTION = "tuning";
constexpr std::string_view ROOT_KEY = "root";
constexpr std::string_view REFERENCE_KEY = "reference";
constexpr std::string_view TUNING_FORMAT_SECTION = "tuning_format";
constexpr std::string_view MODE_KEY = "mode";
constexpr std::string_view MINOR_SEVENTH_KEY = "minor_seventh";
constexpr std::string_view FIXED_MODE = "fixed";
constexpr std::string_view JUST_MODE = "just";

std::string oneDecimal(double value) {
    std::array<char, 32> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
    return {text.data(), result.ptr};
}

}  // namespace

std::optional<int> rootFromName(std::string_view name) {
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        if (equalsIgnoringCase(name, ROOT_NAMES[static_cast<std::size_t>(p)])) {
            return p;
        }
    }
    // A flat is the sharp below the next letter: Db is C#.
    if (name.size() == 2 && (name[1] == 'b' || name[1] == 'B')) {
        const auto natural = rootFromName(name.substr(0, 1));
        if (natural) {
            return (*natural + PITCH_CLASSES - 1) % PITCH_CLASSES;
        }
    }
    return std::nullopt;
}

std::optional<double> referenceFromText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    value = std::round(value * 10.0) / 10.0;
    if (value < REFERENCE_LOWEST_HERTZ || value > REFERENCE_HIGHEST_HERTZ) {
        return std::nullopt;
    }
    return value;
}

TuningOptions readTuningOptions(const SettingsFile& settings) {
    TuningOptions options;
    const int root = settings.readInteger(TUNING_SECTION, ROOT_KEY, 0);
    if (root >= 0 && root < PITCH_CLASSES) {
        options.root = root;
    }
    const std::string stored = settings.readString(TUNING_SECTION, REFERENCE_KEY, "");
    if (const auto reference = referenceFromText(stored)) {
        options.referenceHertz = *reference;
    } else if (std::round(std::strtod(stored.c_str(), nullptr) * 10.0) ==
               std::round((REFERENCE_HIGHEST_HERTZ + 0.1) * 10.0)) {
        // Earlier versions offered 466.2 Hz, past what the master tunes carry: its nearest.
        options.referenceHertz = REFERENCE_HIGHEST_HERTZ;
    }
    return options;
}

void writeTuningOptions(SettingsFile& settings, const TuningOptions& options) {
    settings.writeInteger(TUNING_SECTION, ROOT_KEY, options.root);
    settings.writeString(TUNING_SECTION, REFERENCE_KEY, oneDecimal(options.referenceHertz));
}

LiveTuningOptions readLiveTuningOptions(const SettingsFile& settings) {
    LiveTuningOptions options;
    if (equalsIgnoringCase(settings.readString(TUNING_SECTION, MODE_KEY, ""), JUST_MODE)) {
        options.mode = TuningMode::Just;
    }
    const std::string seventh = settings.readString(TUNING_SECTION, MINOR_SEVENTH_KEY, "");
    for (const auto& [choice, key] : MINOR_SEVENTHS) {
        if (seventh == key) {
            options.seventh = choice;
        }
    }
    return options;
}

void writeLiveTuningOptions(SettingsFile& settings, const LiveTuningOptions& options) {
    settings.writeString(TUNING_SECTION, MODE_KEY,
                         options.mode == TuningMode::Just ? JUST_MODE : FIXED_MODE);
    for (const auto& [choice, key] : MINOR_SEVENTHS) {
        if (options.seventh == choice) {
            settings.writeString(TUNING_SECTION, MINOR_SEVENTH_KEY, key);
        }
    }
}

Tuning readStoredTuning(const SettingsFile& settings) {
    Tuning stored{};
    for (int i = 0; i < PITCH_CLASSES; ++i) {
        stored[static_cast<std::size_t>(i)] = clampTuning(
            settings.readInteger(TONE_SECTION, TONE_KEYS[static_cast<std::size_t>(i)], 0));
    }
    return stored;
}

TuningFormat readTuningFormat(const SettingsFile& settings, std::string_view device) {
    const auto format = tuningFormatFromKey(settings.readString(TUNING_FORMAT_SECTION, device, ""));
    return format.value_or(TuningFormat::Gs);
}

bool writeTuningFormat(SettingsFile& settings, std::string_view device, TuningFormat format) {
    const bool usable = !device.empty() &&
                        device.find_first_of("=\r\n") == std::string_view::npos &&
                        device.front() != '[' && device.front() != ';';
    if (!usable) {
        return false;
    }
    settings.writeString(TUNING_FORMAT_SECTION, device, tuningFormatKey(format));
    return true;
}

}  // namespace tonvel
