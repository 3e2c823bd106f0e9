#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "midi/translatable.h"
#include "tuning/tuning_messages.h"

namespace tonvel {

/// How a tuning reaches a device. The keys are stored in the settings file.
enum class TuningFormat { Gs, Mts1, Mts2, Xg };

/// The context the windows translate the forms' captions in.
inline constexpr const char* TUNING_FORMATS_CONTEXT = "TuningFormats";

struct TuningFormatEntry {
    TuningFormat format;
    std::string_view key;
    std::string_view caption;
};

/// The forms in the order the options window lists them; GS first, the default.
inline constexpr std::array<TuningFormatEntry, 4> TUNING_FORMATS{{
    {TuningFormat::Gs, "gs", QT_TRANSLATE_NOOP("TuningFormats", "GS スケール・チューニング")},
    {TuningFormat::Mts1, "mts1",
     QT_TRANSLATE_NOOP("TuningFormats", "MTS オクターブ・チューニング (1 バイト)")},
    {TuningFormat::Mts2, "mts2",
     QT_TRANSLATE_NOOP("TuningFormats", "MTS オクターブ・チューニング (2 バイト)")},
    {TuningFormat::Xg, "xg", QT_TRANSLATE_NOOP("TuningFormats", "XG スケール・チューニング")},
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
    /// The pitch of A4, one of the offered references.
    double referenceHertz = 440.0;
    /// Send the reference even at 440 Hz: once another was sent, only a message takes it back.
    bool alwaysSendReference = false;
    TuningFormat format = TuningFormat::Gs;
    /// False where the reference is in force already and only the pitch classes change.
    bool withReference = true;
};

/// Every message the tuning takes, in the order they go: the reference pitch (the master tune
/// of the form) when it is not 440 Hz, then the tuning message, or the twelve of XG. With the
/// defaults this is the one GS scale-tuning message. The two-byte form carries what its master
/// tune leaves of the reference in its pitch classes, so that each sounds as it should to the
/// nearest of its steps.
/// For more channels than channel 1 (a MIDI file's parts), the tuning goes to each: GS and XG
/// part by part, the tuning standard once to all sixteen channels.
MidiMessages tuningMessages(const TuningToSend& tuning, ChannelMask channels = CHANNEL_1);

/// The same messages in the steps a module takes them in: the reference on its own, then one
/// step for each message that tunes a part, holding that message for every part, the lowest
/// channel's first. So each part hears a change with the others, GS's one message or each of
/// XG's twelve; the tuning standard's one message for every channel is a step of its own.
std::vector<MidiMessages> tuningSteps(const TuningToSend& tuning, ChannelMask channels = CHANNEL_1);

/// What the form's master tune makes of a reference pitch, in cents from 440 Hz: tenths of a
/// cent for GS and XG, steps of 100/8192 cent for the tuning standard.
double carriedReferenceCents(double hertz, TuningFormat format);

/// A tuning laid onto a reference pitch so that its form carries it.
struct FittedTuning {
    /// One of the offered references (415.3 to 466.1 Hz, one decimal).
    double referenceHertz = 440.0;
    /// Each pitch class's cents from equal temperament on that reference, exactly.
    FineTuning fine{};
    /// What the scroll bars show and the whole-cent forms send: the cents from what the form's
    /// master tune carries of the reference, to the nearest cent (-64..63).
    Tuning whole{};
};

/// Lays twelve pitches (each pitch class's cents from equal temperament on A4 = 440 Hz) onto the
/// offered reference nearest `preferredHertz` at which the form carries every pitch class: the
/// one-byte forms whole cents of -64..63, the two-byte form -100..+99.988 cents. Moving the
/// reference moves every pitch class the other way, so that each sounds the same. Where no
/// reference serves, the cents by which the pitches overreach the form at the best of them.
std::variant<FittedTuning, double> fitTuning(const FineTuning& pitches, double preferredHertz,
                                             TuningFormat format);

/// The messages one after the other, as a .syx file holds them.
std::string syxBytes(const MidiMessages& messages);

}  // namespace tonvel
