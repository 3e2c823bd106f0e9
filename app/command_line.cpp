/*
 * Implements the windowless command-line forms (help, version, writing a tuning's messages to a
 * .syx file, printing a temperament analysis) and sorts start-up file arguments into MIDI file,
 * scale and mapping. runCommandLine handles --help, -h and --version first. It then sends
 * --analyze without --syx to runAnalyzeCommand and everything else to runSyxCommand, which returns
 * none when --syx is absent. Both forms read their options with parseOptions against the OPTIONS
 * table and build the tuning through namedTuning. Any refusal becomes one line on the error stream
 * and exit status 2. OPTIONS also drives usageText, so an entry added there is both accepted and
 * listed for the forms its flags mark.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "app/version.h"
#include "settings/atomic_file.h"
#include "settings/settings_file.h"
#include "tuning/scala.h"
#include "tuning/temperament_analysis.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options.h"

namespace tonvel {

namespace {

// Exit status of every refusal, the value usageText promises for bad input.
constexpr int BAD_INPUT = 2;

/// The options of the forms, each with the value it takes and the forms that take it.
struct Option {
    // The option word, matched exactly as typed.
    const char* name;
    // Placeholder printed after the name in the usage text.
    const char* value;
    // Explanation printed beside the option in the usage text.
    const char* meaning;
    // Taken by the --syx form; --syx itself is an entry so that its output path parses as an
    // option value.
    bool syx;
    // Taken by the --analyze form.
    bool analyze;
};
// The table's order is the order of each form's options in the usage text.
constexpr std::array<Option, 7> OPTIONS{{
    {"--syx", "OUT.syx", "the file to write", true, false},
    {"--scl", "FILE", "a twelve-note Scala scale (without it, the stored tuning)", true, true},
    {"--kbm", "FILE", "a Scala keyboard mapping for the scale", true, true},
    {"--root", "C|C#|D|...|B", "the root the scale lies on (default C)", true, true},
    {"--reference", "HZ", "the pitch of A4, 415.3 to 466.1 (default 440)", true, true},
    {"--format", "gs|mts1|mts2|xg", "the form of the messages (default gs)", true, false},
    {"--octave", "N", "the octave of the lower notes whose beats are counted (default 4)", false,
     true},
}};

// Returns the entry named exactly word whose flag for the form is set; any form other than "--syx"
// is checked against the analyze flag. For example, --octave with form "--syx" gives null, so
// parseOptions refuses it as unknown.
const Option* findOption(const std::string& word, const std::string& form) {
    for (const Option& option : OPTIONS) {
        if (word == option.name && (form == "--syx" ? option.syx : option.analyze)) {
            return &option;
        }
    }
    return nullptr;
}

/// Whether two paths name one file, through links; false when either is not there.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Device and inode numbers identify the file itself, so two spellings or a link to it compare
    // equal; a failing stat short-circuits to false before any field is compared.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Formats with a fixed number of decimals through printf's %.*f; for example, fixed(1200.5, 3)
// gives "1200.500", and text longer than the buffer is cut short by snprintf.
std::string fixed(double value, int places) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", places, value);
    return text.data();
}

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
            // With no line the mapping ran out of numbers; with one, that line held something
            // other than a number.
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
    // Reached only for a kind outside the listed cases, giving just the location prefix.
    return where;
}

}  // namespace

namespace {

/// The options given, by name, or the line that refuses them.
struct Given {
    // Option word to its value; a word appears at most once because parseOptions refuses repeats.
    std::map<std::string, std::string> values;
    // Empty on success; otherwise the single error line, with values holding only what was read
    // before it.
    std::string refusal;
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // at throws for an absent name, so callers test has first.
    const std::string& operator[](const std::string& name) const { return values.at(name); }
};

Given parseOptions(const std::vector<std::string>& arguments, const char* form) {
    Given given;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // In the --syx form, by contrast, --syx is an ordinary option whose value is the output
        // path.
        if (option == form && std::string(form) == "--analyze") {
            continue;  // a form of its own, with no value
        }
        const Option* known = findOption(option, form);
        if (known == nullptr) {
            given.refusal = "unknown argument " + option + " (see tonvel --help)";
            return given;
        }
        if (i + 1 == arguments.size()) {
            given.refusal = option + " needs a value";
            return given;
        }
        // The next word is taken as the value whatever it looks like, so a value may begin with
        // "-"; the ++i keeps the loop from reading it again as an option.
        if (!given.values.emplace(option, arguments[++i]).second) {
            given.refusal = option + " is given twice";
            return given;
        }
    }
    return given;
}

/// The tuning the options name: the Scala files' exact cents laid on the root and reference
/// for the form, or the stored tuning; the refusal where they cannot be taken.
struct NamedTuning {
    // Format and reference are always set; whole or fine is filled depending on where the tuning
    // comes from.
    TuningToSend tuning;
    std::string refusal;
};

/// For the form to send, or with none, as the files sound: an analysis sends nothing and takes
/// every twelve-note octave scale.
NamedTuning namedTuning(const Given& given, std::optional<TuningFormat> format,
                        const std::function<SettingsFile()>& storedSettings) {
    // Root, reference and the scale/mapping pairing are checked before any file is read, so a bad
    // option is reported without touching the disk. storedSettings is called only when there is no
    // --scl. With a scale and no format, scalaPitches gives exact cents; with a format,
    // importScala fits the scale to what that form carries and can refuse it.
    NamedTuning named;
    // With no form given, the tuning's format field is Mts2.
    named.tuning.format = format.value_or(TuningFormat::Mts2);
    TuningOptions options;
    if (given.has("--root")) {
        const auto root = rootFromName(given["--root"]);
        if (!root) {
            named.refusal = "--root " + given["--root"] + ": not a pitch class C, C#, D, ... B";
            return named;
        }
        options.root = *root;
    }
    if (given.has("--reference")) {
        const auto hertz = referenceFromText(given["--reference"]);
        if (!hertz) {
            named.refusal =
                "--reference " + given["--reference"] + ": not a pitch from 415.3 to 466.1 Hz";
            return named;
        }
        options.referenceHertz = *hertz;
    }
    // A keyboard mapping is read only together with a scale, so --kbm alone is refused.
    if (given.has("--kbm") && !given.has("--scl")) {
        named.refusal = "--kbm " + given["--kbm"] + ": a mapping needs its scale (--scl)";
        return named;
    }
    // Set before the stored-tuning return so that path carries the chosen reference; the Scala
    // paths overwrite it with the reference their parse reports.
    named.tuning.referenceHertz = options.referenceHertz;
    if (!given.has("--scl")) {
        named.tuning.whole = readStoredTuning(storedSettings());
        return named;
    }
    const std::string& scl = given["--scl"];
    // An empty kbm means no mapping, and it is also the mapping name scalaErrorLine receives then.
    const std::string kbm = given.has("--kbm") ? given["--kbm"] : std::string();
    const auto sclText = readScalaFile(scl);
    if (!sclText) {
        named.refusal = scl + ": cannot be read";
        return named;
    }
    std::optional<std::string> kbmText;
    if (!kbm.empty()) {
        kbmText = readScalaFile(kbm);
        if (!kbmText) {
            named.refusal = kbm + ": cannot be read";
            return named;
        }
    }
    // The view points into kbmText, which lives until the function returns, past both parse calls
    // below.
    const auto mapping = kbmText ? std::optional<std::string_view>(*kbmText) : std::nullopt;
    if (!format) {
        const auto pitches = scalaPitches(*sclText, mapping, options.root, options.referenceHertz);
        if (const auto* error = std::get_if<ScalaError>(&pitches)) {
            named.refusal = scalaErrorLine(*error, scl, kbm);
        } else {
            // Only fine is set here; runAnalyzeCommand takes fine in preference to whole when it
            // is present.
            named.tuning.fine = std::get<ScalaPitches>(pitches).cents;
            named.tuning.referenceHertz = std::get<ScalaPitches>(pitches).referenceHertz;
        }
        return named;
    }
    const auto result =
        importScala(*sclText, mapping, options.root, options.referenceHertz, *format);
    if (const auto* error = std::get_if<ScalaError>(&result)) {
        named.refusal = scalaErrorLine(*error, scl, kbm);
        return named;
    }
    const ScalaTuning& loaded = std::get<ScalaTuning>(result);
    named.tuning.whole = loaded.whole;
    named.tuning.fine = loaded.fine;
    named.tuning.referenceHertz = loaded.referenceHertz;
    return named;
}

// Prefixes the line with the program name and returns the bad-input status, so callers can return
// its result directly.
int refuse(std::ostream& errors, const std::string& line) {
    errors << "tonvel: " << line << '\n';
    return BAD_INPUT;
}

}  // namespace

// Searches every argument, the program name included, for --syx. The checks run in order: options,
// output not being an input, format, tuning, then the write. Each failure returns before anything
// is written.
std::optional<int> runSyxCommand(const std::vector<std::string>& arguments,
                                 const std::function<SettingsFile()>& storedSettings,
                                 std::ostream& errors) {
    if (std::find(arguments.begin(), arguments.end(), "--syx") == arguments.end()) {
        return std::nullopt;
    }
    const Given given = parseOptions(arguments, "--syx");
    if (!given.refusal.empty()) {
        return refuse(errors, given.refusal);
    }
    const std::string& out = given["--syx"];
    // The file written is never one of those read.
    for (const char* input : {"--scl", "--kbm"}) {
        // sameFile is false when the output does not exist yet, so a new output path passes this
        // check.
        if (given.has(input) && sameFile(out, given[input])) {
            return refuse(errors, out + ": is the same file as " + given[input] + " (" + input +
                                      "); nothing was written");
        }
    }
    // Gs is this form's default, while namedTuning falls back to Mts2 only when no format is
    // passed at all.
    TuningFormat format = TuningFormat::Gs;
    if (given.has("--format")) {
        const auto named = tuningFormatFromKey(given["--format"]);
        if (!named) {
            return refuse(errors, "--format " + given["--format"] + ": not gs, mts1, mts2 or xg");
        }
        format = *named;
    }
    const NamedTuning named = namedTuning(given, format, storedSettings);
    if (!named.refusal.empty()) {
        return refuse(errors, named.refusal);
    }
    // The tuning becomes messages, then raw bytes, and the whole byte string goes to the file in
    // one call.
    if (!replaceFileAtomically(out, syxBytes(tuningMessages(named.tuning)))) {
        return refuse(errors, out + ": cannot be written");
    }
    return 0;
}

// Always returns a status, because runCommandLine calls it only when --analyze is present.
int runAnalyzeCommand(const std::vector<std::string>& arguments,
                      const std::function<SettingsFile()>& storedSettings, std::ostream& out,
                      std::ostream& errors) {
    const Given given = parseOptions(arguments, "--analyze");
    if (!given.refusal.empty()) {
        return refuse(errors, given.refusal);
    }
    int octave = 4;
    if (given.has("--octave")) {
        const std::string& text = given["--octave"];
        // Only a single digit from 0 to 8 passes, so "10", "-1" and "4.0" are refused; "5" gives
        // octave 5.
        if (text.size() != 1 || text[0] < '0' || text[0] > '8') {
            return refuse(errors, "--octave " + text + ": not an octave from 0 to 8 (A4 is in 4)");
        }
        octave = text[0] - '0';
    }
    // The files' exact cents, however far from equal temperament: nothing is sent.
    const NamedTuning named = namedTuning(given, std::nullopt, storedSettings);
    if (!named.refusal.empty()) {
        return refuse(errors, named.refusal);
    }
    // Copies the whole tuning element by element into a fine-tuning array, which value_or uses
    // when no Scala cents were parsed, as for the stored tuning.
    FineTuning cents{};
    std::copy(named.tuning.whole.begin(), named.tuning.whole.end(), cents.begin());
    out << analysisTable(
        analyseTemperament(named.tuning.fine.value_or(cents), named.tuning.referenceHertz, octave));
    return 0;
}

// Builds the help text: a fixed usage block, then one options section per form drawn from OPTIONS,
// then the exit statuses.
std::string usageText() {
    std::string text =
        "Usage: tonvel [FILE.mid]       the keyboard window, playing the MIDI file if one is\n"
        "                               named, with the tuning on every part it uses\n"
        "       tonvel FILE.scl [FILE.kbm]\n"
        "                               the keyboard window, the scale loaded into the tuning\n"
        "                               window (sent when it is applied)\n"
        "       tonvel --syx OUT.syx [options]\n"
        "                               write the messages of a tuning, as the window sends it\n"
        "       tonvel --analyze [options]\n"
        "                               print the fifths, thirds and beats of a tuning\n"
        "       tonvel --help | --version\n"
        "\nWhile Tonvel runs, a start with a file hands it to the running one and ends; a start\n"
        "without one brings the running window forward.\n";
    for (const char* form : {"--syx", "--analyze"}) {
        text += std::string("\nOptions of ") + form + ":\n";
        for (const Option& option : OPTIONS) {
            // Skips options the form does not take, and the form's own word, which the usage lines
            // already show.
            if (findOption(option.name, form) == nullptr || option.name == std::string(form)) {
                continue;
            }
            std::string left = std::string("  ") + option.name + " " + option.value;
            // Pads the name column to 32 characters so the meanings line up, while keeping at
            // least one space after a longer entry; "  --root C|C#|D|...|B" has 21 characters and
            // is padded to 32.
            left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
            text += left + option.meaning + "\n";
        }
    }
    text +=
        "\nExit status: 0 done, 2 bad input (one line names the file and line; nothing is "
        "written).\n";
    return text;
}

namespace {

// Case-insensitive suffix test that lowers only the name's characters, so ending must be given in
// lower case. The name must be longer than the ending, so ".scl" alone does not count.
bool endsWith(const std::string& name, std::string_view ending) {
    return name.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

// Words that are empty or start with "-" are skipped; every other word is a file, sorted by its
// ending, and a later file of a kind already taken is ignored. For example, "a.mid b.SCL c.mid"
// gives midiFile a.mid and scale b.SCL.
FilesToOpen filesToOpen(const std::vector<std::string>& arguments) {
    FilesToOpen files;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& file = arguments[i];
        if (file.empty() || file.front() == '-') {
            continue;
        }
        auto& slot = endsWith(file, ".scl")   ? files.scale
                     : endsWith(file, ".kbm") ? files.mapping
                                              : files.midiFile;
        if (!slot) {
            slot = file;
        }
    }
    return files;
}

std::optional<std::string> fileToPlay(const std::vector<std::string>& arguments) {
    return filesToOpen(arguments).midiFile;
}

// Skips the first element when there is one, as it is the program's name; a marker anywhere after
// it counts, even in a value's position.
bool isCommandLineForm(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                       [](const std::string& word) {
                           return word == "--help" || word == "-h" || word == "--version" ||
                                  word == "--syx" || word == "--analyze";
                       });
}

// Help and version are checked before any parsing, so "--syx x.syx --help" prints help. With both
// --analyze and --syx, runSyxCommand runs and parseOptions refuses --analyze as an unknown
// argument of that form.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  const std::function<SettingsFile()>& storedSettings,
                                  std::ostream& out, std::ostream& errors) {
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
    if (std::find(arguments.begin(), arguments.end(), "--analyze") != arguments.end() &&
        std::find(arguments.begin(), arguments.end(), "--syx") == arguments.end()) {
        return runAnalyzeCommand(arguments, storedSettings, out, errors);
    }
    return runSyxCommand(arguments, storedSettings, errors);
}

}  // namespace tonvel
