/*
 * Carries out the command-line forms: --help and --version print and end, and --syx writes a
 * tuning's messages to a file. Arguments are read as option and value pairs checked against one
 * table, then each value is checked in turn. The tuning comes from a Scala scale (with an optional
 * mapping) or from the stored settings. Any refusal prints one line to the error stream and
 * returns 2, and the file is written only after every check and the import pass.
 */
#include "app/syx_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "app/version.h"
#include "settings/atomic_file.h"
#include "settings/settings_file.h"
#include "tuning/scala.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options.h"

namespace tonvel {

namespace {

// The exit status of every refusal, as the usage text states.
constexpr int BAD_INPUT = 2;

/// The options of the export, each with the value it takes.
struct Option {
    const char* name;
    const char* value;
    const char* meaning;
};
// One table serves both the parser, which accepts exactly these names, and the usage text, which
// lists them in this order.
constexpr std::array<Option, 6> OPTIONS{{
    {"--syx", "OUT.syx", "the file to write"},
    {"--scl", "FILE", "a twelve-note Scala scale (without it, the stored tuning)"},
    {"--kbm", "FILE", "a Scala keyboard mapping for the scale"},
    {"--root", "C|C#|D|...|B", "the root the scale lies on (default C)"},
    {"--reference", "HZ", "the pitch of A4, 415.3 to 466.1 (default 440)"},
    {"--format", "gs|mts1|mts2|xg", "the form of the messages (default gs)"},
}};

bool isOption(const std::string& word) {
    return std::any_of(OPTIONS.begin(), OPTIONS.end(),
                       [&word](const Option& option) { return word == option.name; });
}

/// Whether two paths name one file, through links; false when either is not there.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Device and inode together identify a file, so a hard or symbolic link to an input matches;
    // an output not yet made fails stat and never matches.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Formats with a fixed number of decimals, e.g. fixed(3.14159, 2) gives "3.14".
std::string fixed(double value, int places) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", places, value);
    return text.data();
}

// Names the mapping's path when the error lies in the mapping, else the scale's, and adds ":line"
// only for a line above 0, e.g. "x.scl:4: not a pitch ...".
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
        case Kind::NotOctave:
            return where + "its period is " + fixed(error.cents, 3) +
                   " cents; only scales that repeat at the octave (2/1) can be loaded";
        case Kind::BadMapping:
            // The wording is chosen by the line alone: with no line, the mapping held too few
            // numbers.
            return where + (error.line > 0 ? "not a number" : "fewer numbers than a mapping has");
        case Kind::NotTwelveKeys:
            return where + "maps " + std::to_string(error.value) +
                   " keys; only mappings that repeat every 12 keys can be loaded";
        case Kind::WrongOctave:
            return where + "its formal octave is degree " + std::to_string(error.value) +
                   ", not the scale's period (degree 12)";
        case Kind::UnmappedKey:
            return where + "key " + std::to_string(error.value) +
                   " of the mapping is unmapped (x); each of the twelve pitch classes needs one";
        case Kind::DoesNotFit:
            return where + "its pitch classes reach " + fixed(error.cents, 2) +
                   " cents beyond what the form carries, at any reference from 415.3 to 466.1 Hz";
    }
    return where;
}

}  // namespace

// Returns nullopt when --syx appears nowhere, leaving the arguments to the caller; otherwise 0
// once written, or 2 on any refusal.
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
    // Past the program's name, each word must be a known option with a word after it, so "--syx
    // a.syx --root" is refused as "--root needs a value"; that following word is taken as the
    // value whatever it is.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (!isOption(option)) {
            return refuse("unknown argument " + option + " (see tonvel --help)");
        }
        if (i + 1 == arguments.size()) {
            return refuse(option + " needs a value");
        }
        // emplace keeps the first value and reports false for a second, so a repeated option is
        // refused, not overwritten.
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
                          ": not a pitch from 415.3 to 466.1 Hz");
        }
        options.referenceHertz = *hertz;
    }
    // The file written is never one of those read.
    for (const char* input : {"--scl", "--kbm"}) {
        if (given.count(input) != 0 && sameFile(out, given[input])) {
            return refuse(out + ": is the same file as " + given[input] + " (" + input +
                          "); nothing was written");
        }
    }
    TuningToSend tuning;
    if (given.count("--format") != 0) {
        const auto format = tuningFormatFromKey(given["--format"]);
        if (!format) {
            return refuse("--format " + given["--format"] + ": not gs, mts1, mts2 or xg");
        }
        tuning.format = *format;
    }
    // A mapping is only read together with a scale.
    if (given.count("--kbm") != 0 && given.count("--scl") == 0) {
        return refuse("--kbm " + given["--kbm"] + ": a mapping needs its scale (--scl)");
    }
    if (given.count("--scl") != 0) {
        const std::string scl = given["--scl"];
        // An empty path stands for no mapping from here on, in the read below and in the error
        // line.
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
        // The import receives the root, reference and form, and yields either an error or the
        // whole and fine parts of the tuning.
        const auto result = importScala(
            *sclText, kbmText ? std::optional<std::string_view>(*kbmText) : std::nullopt,
            options.root, options.referenceHertz, tuning.format);
        if (const auto* error = std::get_if<ScalaError>(&result)) {
            return refuse(scalaErrorLine(*error, scl, kbm));
        }
        const ScalaTuning& loaded = std::get<ScalaTuning>(result);
        tuning.whole = loaded.whole;
        tuning.fine = loaded.fine;
        // The reference the import returns replaces the one given, and it is the one the messages
        // carry.
        options.referenceHertz = loaded.referenceHertz;
    } else {
        // The stored settings are fetched only here, through the caller's callback, when no scale
        // is given.
        tuning.whole = readStoredTuning(storedSettings());
    }
    tuning.referenceHertz = options.referenceHertz;
    // The messages become bytes and go to the atomic-file helper; a failed write is refused like
    // bad input.
    if (!replaceFileAtomically(out, syxBytes(tuningMessages(tuning)))) {
        return refuse(out + ": cannot be written");
    }
    return 0;
}

std::string usageText() {
    std::string text =
        "Usage: tonvel                  the keyboard window\n"
        "       tonvel --syx OUT.syx [options]\n"
        "                               write the messages of a tuning, as the window sends it\n"
        "       tonvel --help | --version\n"
        "\nOptions of --syx:\n";
    for (const Option& option : OPTIONS) {
        std::string left = std::string("  ") + option.name + " " + option.value;
        // Pads the option column to 32 characters, or one space past a longer one: "  --syx
        // OUT.syx" (15 characters) gets 17 spaces.
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += left + option.meaning + "\n";
    }
    text +=
        "\nExit status: 0 written, 2 bad input (one line names the file and line; nothing is "
        "written).\n";
    return text;
}

// Skips the program's name when there is one; empty arguments give an empty range and false.
bool isCommandLineForm(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                       [](const std::string& word) {
                           return word == "--help" || word == "-h" || word == "--version" ||
                                  word == "--syx";
                       });
}

std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  const std::function<SettingsFile()>& storedSettings,
                                  std::ostream& out, std::ostream& errors) {
    // Help and version are sought first and anywhere, so "tonvel --syx a.syx --help" prints the
    // usage and writes nothing.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            out << usageText();
            return 0;
        }
        if (arguments[i] == "--version") {
            out << "tonvel " << TONVEL_VERSION << '\n';
            return 0;
        }
    }
    // Without either of them, the result is that of the --syx form, nullopt when it is absent.
    return runSyxCommand(arguments, storedSettings, errors);
}

}  // namespace tonvel
