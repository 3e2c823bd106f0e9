#include "app/syx_command.h"

#include <algorithm>
#include <map>

#include "settings/atomic_file.h"
#include "settings/settings_file.h"
#include "tuning/scala.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options.h"

namespace tonvel {

namespace {

constexpr int BAD_INPUT = 2;
const std::vector<std::string> OPTIONS{"--syx",  "--scl",       "--kbm",
                                       "--root", "--reference", "--format"};

std::string scalaErrorLine(const ScalaError& error, const std::string& scl,
                           const std::string& kbm) {
    const std::string& file = error.inMapping() ? kbm : scl;
    std::string where = file;
    if (error.line > 0) {
        where.append(":").append(std::to_string(error.line));
    }
    where.append(": ");
    using Kind = ScalaError::Kind;
    switch (error.kind) {
        case Kind::NoCount:
            return where + "no note count";
        case Kind::BadCount:
            return where + "the note count is not a number";
        case Kind::WrongCount:
            return where + std::to_string(error.value) +
                   " notes; only scales of 12 notes can be loaded";
        case Kind::BadPitch:
            return where + "not a pitch (cents with a \".\", a ratio n/d or a whole number)";
        case Kind::MissingPitch:
            return where + "fewer than the " + std::to_string(error.value) + " pitches it counts";
        case Kind::BadMapping:
            return where + (error.line > 0 ? "not a number" : "fewer than six numbers");
        case Kind::OutOfRange:
            return where + "pitch class " +
                   std::string(ROOT_NAMES[static_cast<std::size_t>(error.value)]) +
                   " is more than -64..63 cents from equal temperament";
        case Kind::BadReference:
            return where + "puts A4 outside 415.3..466.2 Hz";
    }
    return where;
}

}  // namespace

std::optional<int> runSyxCommand(const std::vector<std::string>& arguments,
                                 const std::function<SettingsFile()>& storedSettings,
                                 std::ostream& errors) {
    if (std::find(arguments.begin(), arguments.end(), "--syx") == arguments.end()) {
        return std::nullopt;
    }
    auto refuse = [&errors](const std::string& line) {
        errors << "tonvel: " << line << '\n';
        return BAD_INPUT;
    };
    std::map<std::string, std::string> given;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (std::find(OPTIONS.begin(), OPTIONS.end(), option) == OPTIONS.end()) {
            return refuse("unknown argument " + option + " (see --syx in the README)");
        }
        if (i + 1 == arguments.size()) {
            return refuse(option + " needs a value");
        }
        if (!given.emplace(option, arguments[++i]).second) {
            return refuse(option + " is given twice");
        }
    }
    const std::string out = given["--syx"];
    TuningOptions options;
    if (given.count("--root") != 0) {
        const auto root = rootFromName(given["--root"]);
        if (!root) {
            return refuse("--root " + given["--root"] + ": not a pitch class C, C#, D, ... B");
        }
        options.root = *root;
    }
    if (given.count("--reference") != 0) {
        const auto hertz = referenceFromText(given["--reference"]);
        if (!hertz) {
            return refuse("--reference " + given["--reference"] +
                          ": not a pitch from 415.3 to 466.2 Hz");
        }
        options.referenceHertz = *hertz;
    }
    TuningToSend tuning;
    if (given.count("--format") != 0) {
        const auto format = tuningFormatFromKey(given["--format"]);
        if (!format) {
            return refuse("--format " + given["--format"] + ": not gs, mts1, mts2 or xg");
        }
        tuning.format = *format;
    }
    if (given.count("--kbm") != 0 && given.count("--scl") == 0) {
        return refuse("--kbm " + given["--kbm"] + ": a mapping needs its scale (--scl)");
    }
    if (given.count("--scl") != 0) {
        const std::string scl = given["--scl"];
        const std::string kbm = given.count("--kbm") != 0 ? given["--kbm"] : std::string();
        const auto sclText = readScalaFile(scl);
        if (!sclText) {
            return refuse(scl + ": cannot be read");
        }
        std::optional<std::string> kbmText;
        if (!kbm.empty()) {
            kbmText = readScalaFile(kbm);
            if (!kbmText) {
                return refuse(kbm + ": cannot be read");
            }
        }
        const auto result = importScala(
            *sclText, kbmText ? std::optional<std::string_view>(*kbmText) : std::nullopt,
            options.root, options.referenceHertz);
        if (const auto* error = std::get_if<ScalaError>(&result)) {
            return refuse(scalaErrorLine(*error, scl, kbm));
        }
        const ScalaTuning& loaded = std::get<ScalaTuning>(result);
        tuning.whole = loaded.whole;
        tuning.fine = loaded.fine;
        options.referenceHertz = loaded.referenceHertz;
    } else {
        tuning.whole = readStoredTuning(storedSettings());
    }
    tuning.referenceTenths = referenceTenths(options.referenceHertz);
    if (!replaceFileAtomically(out, syxBytes(tuningMessages(tuning)))) {
        return refuse(out + ": cannot be written");
    }
    return 0;
}

}  // namespace tonvel
