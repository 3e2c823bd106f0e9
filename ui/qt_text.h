#pragma once

#include <QString>
#include <string_view>

namespace tonvel {

/// The core keeps its texts as UTF-8; the windows show them as QString.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tonvel
