#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tuning/just_intonation.h"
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

/// How the twelve pitch classes are tuned while playing: fixed by the temperament, or each chord
/// pure as it is played.
enum class TuningMode { Fixed, Just };

/// Section "tuning", key "mode": "fixed" (the default, and anything unknown) or "just"; key
/// "minor_seventh": "9/5" (the default), "16/9" or "7/4".
struct LiveTuningOptions {
    TuningMode mode = TuningMode::Fixed;
    MinorSeventh seventh = MinorSeventh::NineFifths;
};
LiveTuningOptions readLiveTuningOptions(const SettingsFile& settings);
void writeLiveTuningOptions(SettingsFile& settings, const LiveTuningOptions& options);

/// The minor sevenths a chord may take, in the order the options window lists them, with their
/// stored keys.
inline constexpr std::array<std::pair<MinorSeventh, std::string_view>, 3> MINOR_SEVENTHS{{
    {MinorSeventh::NineFifths, "9/5"},
    {MinorSeventh::SixteenNinths, "16/9"},
    {MinorSeventh::Harmonic, "7/4"},
}};

}  // namespace tonvel
