#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/tuning_messages.h"

namespace tonvel {

/// How a tuning reaches a device. The keys are stored in the settings file.
enum class TuningFormat { Gs, Mts1, Mts2, Xg };

struct TuningFormatEntry {
    TuningFormat format;
    std::string_view key;
    std::string_view caption;
};

/// The forms in the order the options window lists them; GS first, the default.
inline constexpr std::array<TuningFormatEntry, 4> TUNING_FORMATS{{
    {TuningFormat::Gs, "gs", "GS スケール・チューニング"},
    {TuningFormat::Mts1, "mts1", "MTS オクターブ・チューニング (1 バイト)"},
    {TuningFormat::Mts2, "mts2", "MTS オクターブ・チューニング (2 バイト)"},
    {TuningFormat::Xg, "xg", "XG スケール・チューニング"},
}};

/// The form a stored key names, in any case; none for anything else.
std::optional<TuningFormat> tuningFormatFromKey(std::string_view key);
std::string_view tuningFormatKey(TuningFormat format);

using MidiMessages = std::vector<std::vector<std::uint8_t>>;

/// A tuning as it is to go out.
struct TuningToSend {
    /// The scroll bars' whole cents.
    Tuning whole{};
    /// The exact cents behind them, when a Scala file gave them and nothing changed since.
    std::optional<FineTuning> fine;
    /// The reference pitch in tenths of a cent from 440 Hz.
    int referenceTenths = 0;
    /// Send the reference even at 440 Hz: once another was sent, only a message takes it back.
    bool alwaysSendReference = false;
    TuningFormat format = TuningFormat::Gs;
};

/// Every message the tuning takes, in the order they go: the reference pitch (the master tune
/// of the form) when it is not 440 Hz, then the tuning message, or the twelve of XG. With the
/// defaults this is the one GS scale-tuning message.
MidiMessages tuningMessages(const TuningToSend& tuning);

/// The messages one after the other, as a .syx file holds them.
std::string syxBytes(const MidiMessages& messages);

}  // namespace tonvel
