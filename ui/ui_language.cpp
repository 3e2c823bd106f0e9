/*
 * Chooses and switches the windows' language. desktopUiLanguage takes the messages locale from
 * LC_ALL, LC_MESSAGES or LANG and lets chooseUiLanguage decide with Qt's UI languages;
 * useUiLanguage then swaps the program's translator and Qt's base translator, held in two
 * file-scope slots, and records in g_language the language that uiLanguage reports.
 */
#include "ui/ui_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <memory>

namespace tonvel {

namespace {

// Japanese until useUiLanguage takes another language and finds its translation.
UiLanguage g_language = UiLanguage::Japanese;
// Each slot owns the translator it installed, so the next replacement can remove it from the
// application first.
std::unique_ptr<QTranslator> g_program;
std::unique_ptr<QTranslator> g_qt;

/// "C", "POSIX", "C.UTF-8", "POSIX@euro": the locale that shows a program's own texts.
bool isCLocale(std::string_view name) {
    // Without '.' or '@' the search gives npos and the whole name is kept: "C.UTF-8" gives "C",
    // "POSIX@euro" gives "POSIX".
    const std::string_view base = name.substr(0, name.find_first_of(".@"));
    return base == "C" || base == "POSIX";
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start
    // An empty variable counts as unset, so the next one in the chain is read.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

QString languageCode(UiLanguage language) {
    return language == UiLanguage::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

/// Replaces a translator of the application with one loaded from a file, or takes it away.
void replaceTranslator(std::unique_ptr<QTranslator>& slot, const QString& name,
                       const QStringList& folders) {
    if (slot) {
        QCoreApplication::removeTranslator(slot.get());
        slot.reset();
    }
    // The old translator is already gone: with no folders, or none that loads, the slot stays
    // empty; otherwise the first folder that loads wins.
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator.get());
            slot = std::move(translator);
            return;
        }
    }
}

}  // namespace

UiLanguage chooseUiLanguage(const QStringList& uiLanguages, std::string_view messagesLocale) {
    if (messagesLocale.empty() || isCLocale(messagesLocale)) {
        return UiLanguage::Japanese;
    }
    const QString first = uiLanguages.isEmpty()
                              ? QString::fromUtf8(messagesLocale.data(),
                                                  static_cast<qsizetype>(messagesLocale.size()))
                              : uiLanguages.front();
    // "de_DE.UTF-8" yields "de" and so English; "ja-JP" yields "ja" and so Japanese.
    const QString language = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return language == QLatin1String("ja") || language == QLatin1String("C") ? UiLanguage::Japanese
                                                                             : UiLanguage::English;
}

UiLanguage desktopUiLanguage() {
    const char* messages = environment("LC_ALL");
    if (messages == nullptr) {
        messages = environment("LC_MESSAGES");
    }
    if (messages == nullptr) {
        messages = environment("LANG");
    }
    // With none of the three set, "C" makes the choice Japanese.
    return chooseUiLanguage(QLocale::system().uiLanguages(),
                            messages != nullptr ? std::string_view(messages) : "C");
}

QStringList translationFolders() {
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QStringLiteral("/translations"), here + QStringLiteral("/../translations"),
            here + QStringLiteral("/../share/tonvel/translations"),
            QStringLiteral(TONVEL_TRANSLATIONS_DIR)};
}

bool useUiLanguage(UiLanguage language) {
    // The program's own texts are Japanese: only another language needs a translation, and
    // without it the windows stay Japanese, layouts and all.
    if (language == UiLanguage::Japanese) {
        replaceTranslator(g_program, {}, {});
    } else {
        replaceTranslator(g_program, QStringLiteral("tonvel_") + languageCode(language),
                          translationFolders());
    }
    // Without the program's translation the windows show their Japanese source texts, so Japanese
    // is recorded.
    g_language = g_program != nullptr ? language : UiLanguage::Japanese;
    // Qt's translation follows the recorded language, not the one asked for.
    replaceTranslator(g_qt, QStringLiteral("qtbase_") + languageCode(g_language),
                      {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    return g_language == language;
}

UiLanguage uiLanguage() {
    return g_language;
}

}  // namespace tonvel
