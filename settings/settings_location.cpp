#include "settings/settings_location.h"

#include <unistd.h>

#include "settings/settings_file.h"

namespace tonvel {

std::string chooseSettingsPath(const std::string& executablePath, const std::string& configDir) {
    const std::string beside = settingsPathForExecutable(executablePath);
    const auto slash = beside.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash + 1);
    if (::access(folder.c_str(), W_OK) == 0 || configDir.empty()) {
        return beside;
    }
    return configDir + "/" + beside.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace tonvel
