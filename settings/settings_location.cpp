/*
 * Picks where the settings file lives and loads it from there. chooseSettingsPath prefers the
 * ".ini" beside the executable and falls back to the same name in the configuration folder when
 * the executable sits in a system program folder or its folder cannot be written. openSettings
 * loads that path, and when the file there exists but cannot be read it switches to the path
 * fallbackSettingsPath derives and loads that instead. It also keeps the unreadable path, so the
 * caller can tell the user and no save writes over that file.
 */
#include "settings/settings_location.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tonvel {

namespace {

constexpr std::string_view INI = ".ini";
constexpr std::string_view FALLBACK_SUFFIX = "-fallback.ini";

// The part after the last slash, or the whole path when it has none: "/opt/t/tonvel.ini" gives
// "tonvel.ini".
std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The system's own program folders: a program installed there keeps its settings per user, even
// when the user (root) could write beside it; a file there would outlive the package.
constexpr std::array<std::string_view, 6> SYSTEM_PROGRAM_FOLDERS{
    "/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/games/", "/usr/sbin/", "/sbin/"};

}  // namespace

std::string chooseSettingsPath(const std::string& executablePath, const std::string& configDir) {
    std::string beside = settingsPathForExecutable(executablePath);
    const auto slash = beside.find_last_of('/');
    // The folder keeps its trailing slash so that it can match the list entries, which all end in
    // '/'. A bare name gives ".", which matches none of them and is checked for writing as the
    // current folder.
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash + 1);
    const bool system = std::find(SYSTEM_PROGRAM_FOLDERS.begin(), SYSTEM_PROGRAM_FOLDERS.end(),
                                  folder) != SYSTEM_PROGRAM_FOLDERS.end();
    // An empty configDir leaves nowhere else to go, so the file beside is kept even when it cannot
    // be written. For "/usr/bin/tonvel" the folder "/usr/bin/" is in the list, so the result is
    // configDir + "/tonvel.ini".
    if ((!system && ::access(folder.c_str(), W_OK) == 0) || configDir.empty()) {
        return beside;
    }
    return configDir + "/" + beside.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string fallbackSettingsPath(const std::string& unreadable, const std::string& configDir) {
    if (!configDir.empty()) {
        std::string inConfig = configDir + "/" + nameOf(unreadable);
        // The paths are compared as strings. When they are equal the unreadable file is already
        // the one in the configuration folder, so a derived name is needed instead.
        if (inConfig != unreadable) {
            return inConfig;
        }
    }
    std::string stem = unreadable;
    // Only a trailing ".ini" is cut: "/c/tonvel.ini" gives "/c/tonvel-fallback.ini", while
    // "/c/set.conf" gives "/c/set.conf-fallback.ini".
    if (stem.ends_with(INI)) {
        stem.resize(stem.size() - INI.size());
    }
    return stem + std::string(FALLBACK_SUFFIX);
}

OpenedSettings openSettings(const std::string& executablePath, const std::string& configDir) {
    OpenedSettings opened{SettingsFile(chooseSettingsPath(executablePath, configDir)), {}};
    opened.file.load();
    if (!opened.file.unreadable()) {
        return opened;
    }
    // The path is recorded before opened.file is replaced, because the replacement changes what
    // path() returns.
    opened.unreadablePath = opened.file.path();
    const std::string fallback = fallbackSettingsPath(opened.unreadablePath, configDir);
    std::error_code ignored;
    // The folder is created so that a later save can write the fallback. Errors are ignored here;
    // a save that still cannot write returns false.
    std::filesystem::create_directories(std::filesystem::path(fallback).parent_path(), ignored);
    opened.file = SettingsFile(fallback);
    // The fallback is loaded once and not checked again, so unreadablePath keeps naming the first
    // file.
    opened.file.load();
    return opened;
}

}  // namespace tonvel
