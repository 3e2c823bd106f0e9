#pragma once

#include <optional>
#include <string_view>

#include "midi/midi_out_driver.h"
#include "midi/translatable.h"

namespace tonvel {

/// The context the windows translate the error texts in.
inline constexpr const char* ERROR_TEXTS_CONTEXT = "MidiErrors";

/// Shown at a device switch that could not open the picked device, whatever the code.
inline constexpr std::string_view DEVICE_OPEN_FAILED_TEXT =
    QT_TRANSLATE_NOOP("MidiErrors", "ＭＩＤＩデバイスが開けません");
/// Shown at start-up when there is no output device at all.
inline constexpr std::string_view NO_DEVICES_TEXT =
    QT_TRANSLATE_NOOP("MidiErrors", "ＭＩＤＩ音源がないのでこのソフトは利用できません");

/// Text shown when every attempt of the start-up open failed with this code; the device-switch
/// text for codes that have none of their own.
std::string_view startupOpenErrorText(MidiResult code);

/// Text shown for a failed single-attempt data set, or nothing for codes that have none.
std::optional<std::string_view> gsSendErrorText(MidiResult code);

}  // namespace tonvel
