#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tonvel {

/// One value the main window keeps in the settings file: its section and key as the file gets
/// them (reads match either in any letter case), and its value when the file has none.
struct SettingsField {
    std::string_view section;
    std::string_view key;
    std::int32_t defaultValue;
};

/// The main window's fields, in the order they are read at start and written at close. The
/// spellings are those of existing files and must not change.
struct MainWindowFields {
    SettingsField height{"window", "Height", 197};
    SettingsField width{"window", "Width", 793};
    SettingsField top{"window", "Top", 159};
    SettingsField left{"window", "Left", 193};
    SettingsField deviceNumber{"dev", "dev_num", 0};
    SettingsField deviceName{"dev", "gakki", 0};  // a text; "none" when missing
    SettingsField map{"dev", "map", 4};
};

inline constexpr MainWindowFields MAIN_WINDOW_FIELDS{};

/// The device name read when the file has none.
inline constexpr std::string_view NO_DEVICE_NAME = "none";

}  // namespace tonvel
