#pragma once

#include <QCoreApplication>
#include <QString>
#include <string>
#include <string_view>

namespace tonvel {

/// The core keeps its texts as UTF-8; the windows show them as QString.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A text of the core marked with QT_TRANSLATE_NOOP, in the language the windows speak.
inline QString translated(const char* context, std::string_view text) {
    return QCoreApplication::translate(context, std::string(text).c_str());
}

}  // namespace tonvel
