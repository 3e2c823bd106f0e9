/*
 * Turns an executable path into a title by taking its last path component, cutting it at the first
 * dot and lowering every character but the first.
 */
#include "app/app_title.h"

#include <cctype>

namespace tonvel {

std::string applicationTitle(const std::string& executablePath) {
    const auto slash = executablePath.find_last_of('/');
    std::string name = executablePath.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    return name;
}

}  // namespace tonvel
