#pragma once

#include <string>

#include "settings/settings_file.h"

namespace tonvel {

/// Where the settings live: beside the executable when its folder can be written, otherwise the
/// same file name in the user's configuration folder (an installed program), so that the
/// settings are kept in both cases. A program in the system's program folders (/usr/bin and the
/// like) keeps them in the configuration folder even for a user who could write there.
std::string chooseSettingsPath(const std::string& executablePath, const std::string& configDir);

/// Where the settings go when the file at `unreadable` exists but cannot be read: the same name
/// in the configuration folder, or, for a file already there, a name of its own beside it.
std::string fallbackSettingsPath(const std::string& unreadable, const std::string& configDir);

/// The settings of a run, loaded.
struct OpenedSettings {
    SettingsFile file;
    /// The file that exists but could not be read, when the store comes from the fallback
    /// instead; empty otherwise.
    std::string unreadablePath;
};

/// Loads the settings from their chosen place; where the file there cannot be read, from the
/// fallback, so that the user's unreadable file is never written over.
OpenedSettings openSettings(const std::string& executablePath, const std::string& configDir);

}  // namespace tonvel
