#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tuning/tuning_format.h"

namespace tonvel {

class SettingsFile;

/// Where a tuning lies: the root its presets start from, 0 for C, and the pitch of A4.
struct TuningOptions {
    int root = 0;
    double referenceHertz = 440.0;
};

/// The root names as a musician writes them, C first; the options window and the command line
/// both use them.
inline constexpr std::array<std::string_view, PITCH_CLASSES> ROOT_NAMES{
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
/// The pitch class a root name gives ("C#", "Db" and "c#" alike); none for anything else.
std::optional<int> rootFromName(std::string_view name);

/// A reference pitch read from text ("442", "415.3"), to one decimal; none when it is not a
/// number or lies outside the range.
std::optional<double> referenceFromText(std::string_view text);

/// Section "tuning" with "root" (0-11) and "reference" (Hz, one decimal); a missing or unusable
/// value is the default, so files from before it behave as they did.
TuningOptions readTuningOptions(const SettingsFile& settings);
void writeTuningOptions(SettingsFile& settings, const TuningOptions& options);

/// The tuning kept in section "tone", each value as it goes into a scroll bar.
Tuning readStoredTuning(const SettingsFile& settings);

/// Section "tuning_format": a key per device name, exactly as listed, with "gs", "mts1", "mts2"
/// or "xg"; missing or unknown is GS.
TuningFormat readTuningFormat(const SettingsFile& settings, std::string_view device);
/// False when the name cannot be a key of the file (it holds "=", a line break, or starts like a
/// section or a comment); nothing is written then.
bool writeTuningFormat(SettingsFile& settings, std::string_view device, TuningFormat format);

}  // namespace tonvel
