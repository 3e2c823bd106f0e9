#pragma once

#include <string>

namespace tonvel {

/// Where the settings live: beside the executable when its folder can be written, otherwise the
/// same file name in the user's configuration folder (an installed program), so that the
/// settings are kept in both cases.
std::string chooseSettingsPath(const std::string& executablePath, const std::string& configDir);

}  // namespace tonvel
