#pragma once

#include <optional>
#include <string_view>

#include "midi/midi_out_driver.h"

namespace tonvel {

/// Shown at a device switch that could not open the picked device, whatever the code.
inline constexpr std::string_view DEVICE_OPEN_FAILED_TEXT = "ＭＩＤＩデバイスが開けません";
/// Shown at start-up when there is no output device at all.
inline constexpr std::string_view NO_DEVICES_TEXT =
    "ＭＩＤＩ音源がないのでこのソフトは利用できません";

/// Text shown when every attempt of the start-up open failed with this code; the device-switch
/// text for codes that have none of their own.
std::string_view startupOpenErrorText(MidiResult code);

/// Text shown for a failed single-attempt data set, or nothing for codes that have none.
std::optional<std::string_view> gsSendErrorText(MidiResult code);

}  // namespace tonvel
