#pragma once

#include <QStringList>
#include <string_view>

namespace tonvel {

/// The languages the windows speak. Japanese is the program's own: its texts are the source
/// strings, shown as they are written.
enum class UiLanguage { Japanese, English };

/// The language for a desktop. Japanese where the messages locale (LC_ALL, else LC_MESSAGES,
/// else LANG; none is the C locale) is C or POSIX, as gettext then shows a program's own texts
/// whatever LANGUAGE says, or where the first UI language is Japanese; English for every other
/// language until more translations come.
UiLanguage chooseUiLanguage(const QStringList& uiLanguages, std::string_view messagesLocale);

/// The desktop's language: its UI languages (QLocale::system()) and the environment.
UiLanguage desktopUiLanguage();

/// Makes the windows built from now on speak a language: the program's translation and Qt's own
/// for its standard dialogs (where Qt's translations are installed) replace those in use.
/// Returns false when the program's translation is not found; its own texts are then shown.
bool useUiLanguage(UiLanguage language);

/// The language the windows speak: the last one useUiLanguage() took, Japanese before.
UiLanguage uiLanguage();

/// The folders searched for the program's translations, first match wins: beside the
/// executable (the build tree), above it (the tests' folder), and the installed data folder.
QStringList translationFolders();

}  // namespace tonvel
