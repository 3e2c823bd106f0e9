#pragma once

#include <string>

namespace tonvel {

/// The application's title: the executable's file name up to its first ".", its first
/// character unchanged and the rest in lower case.
std::string applicationTitle(const std::string& executablePath);

}  // namespace tonvel
