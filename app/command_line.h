#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonvel {

class SettingsFile;

/// The command-line export: `tonvel --syx OUT.syx [--scl FILE [--kbm FILE]] [--root C|C#|...|B]
/// [--reference HZ] [--format gs|mts1|mts2|xg]` writes the messages the window would send for
/// that tuning, the reference first when it is not 440 Hz, as raw bytes. Without --scl the
/// tuning is the stored one (section "tone" of the settings `storedSettings` opens).
///
/// Returns none when the arguments do not ask for it (the windows start); otherwise the exit
/// status: 0 when the file is written, 2 on any bad input, with one line on `errors` naming the
/// file (and the line) and nothing written.
std::optional<int> runSyxCommand(const std::vector<std::string>& arguments,
                                 const std::function<SettingsFile()>& storedSettings,
                                 std::ostream& errors);

/// The analysis: `tonvel --analyze [--scl FILE [--kbm FILE]] [--root R] [--reference HZ]
/// [--octave N]` prints the table of the tuning's fifths, thirds and beats (the Scala files' exact
/// cents, or the stored tuning) to `out`; 0, or 2 on bad input with one line on `errors`.
int runAnalyzeCommand(const std::vector<std::string>& arguments,
                      const std::function<SettingsFile()>& storedSettings, std::ostream& out,
                      std::ostream& errors);

/// The forms of the command line that need no window: --help and --version print to `out` and
/// return 0; --syx is runSyxCommand, --analyze runAnalyzeCommand. None when the windows are to
/// start.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  const std::function<SettingsFile()>& storedSettings,
                                  std::ostream& out, std::ostream& errors);

/// Whether the arguments ask for one of those forms.
bool isCommandLineForm(const std::vector<std::string>& arguments);

/// What a start names for the window to open: a MIDI file to play (`tonvel song.mid`), or a
/// Scala scale and its keyboard mapping to load into the tuning window (`tonvel werck3.scl
/// [werck3.kbm]`), told apart by their endings (.scl, .kbm, in any case); among several of a
/// kind the first counts.
struct FilesToOpen {
    std::optional<std::string> midiFile;
    std::optional<std::string> scale;
    std::optional<std::string> mapping;
    bool empty() const { return !midiFile && !scale && !mapping; }
};

/// The files among the arguments after the program's name that are no options.
FilesToOpen filesToOpen(const std::vector<std::string>& arguments);

/// The MIDI file the window is to play from its start: filesToOpen's MIDI file.
std::optional<std::string> fileToPlay(const std::vector<std::string>& arguments);

/// What --help prints.
std::string usageText();

}  // namespace tonvel
