// The language the windows speak: Japanese, the program's own, on a Japanese desktop and under
// the C locale; English on every other desktop.
#include <gtest/gtest.h>

#include <QStringList>

#include "ui/ui_language.h"

namespace tonvel::test {
namespace {

struct LanguageCase {
    const char* desktop;  // the environment the lists below come from
    QStringList uiLanguages;
    const char* messagesLocale;
    UiLanguage expected;
};

TEST(UiLanguage, JapaneseOnAJapaneseDesktopAndUnderTheCLocaleEnglishElsewhere) {
    using enum UiLanguage;
    // The UI languages as Qt reads them from each environment.
    const LanguageCase cases[] = {
        {"LANG=C", {"C"}, "C", Japanese},
        {"LANG=C.UTF-8", {"C"}, "C.UTF-8", Japanese},
        {"LANG=POSIX", {"C"}, "POSIX", Japanese},
        {"LC_ALL=C LANG=de_DE.UTF-8", {"C"}, "C", Japanese},
        {"nothing set", {"C"}, "", Japanese},
        {"LANG=C LANGUAGE=de", {"de", "de-Latn-DE", "de-DE"}, "C", Japanese},
        {"LANG=ja_JP.UTF-8", {"ja-JP", "ja-Jpan-JP", "ja"}, "ja_JP.UTF-8", Japanese},
        {"LANG=en_US.UTF-8 LANGUAGE=ja:en",
         {"ja", "ja-Jpan-JP", "ja-JP", "en"},
         "en_US.UTF-8",
         Japanese},
        {"LANG=en_US.UTF-8", {"en-US", "en-Latn-US", "en"}, "en_US.UTF-8", English},
        {"LANG=en_GB.UTF-8", {"en-GB", "en-Latn-GB", "en"}, "en_GB.UTF-8", English},
        {"LANG=ja_JP.UTF-8 LANGUAGE=en:ja",
         {"en", "en-Latn-US", "en-US", "ja"},
         "ja_JP.UTF-8",
         English},
        {"LANG=de_DE.UTF-8", {"de-DE", "de-Latn-DE", "de"}, "de_DE.UTF-8", English},
        {"LANG=fr_FR.UTF-8", {"fr-FR", "fr-Latn-FR", "fr"}, "fr_FR.UTF-8", English},
        {"LANG=zh_CN.UTF-8", {"zh-CN", "zh-Hans-CN", "zh"}, "zh_CN.UTF-8", English},
        {"LANG=ko_KR.UTF-8", {"ko-KR", "ko-Kore-KR", "ko"}, "ko_KR.UTF-8", English},
        {"no UI languages, LANG=ja_JP", {}, "ja_JP", Japanese},
        {"no UI languages, LANG=pt_BR", {}, "pt_BR", English},
    };
    for (const LanguageCase& c : cases) {
        EXPECT_EQ(chooseUiLanguage(c.uiLanguages, c.messagesLocale), c.expected) << c.desktop;
    }
}

TEST(UiLanguage, TheTestsRunUnderTheCLocaleAndSeeTheProgramsOwnTexts) {
    // The window tests assert the Japanese texts: their environment is set so.
    EXPECT_EQ(desktopUiLanguage(), UiLanguage::Japanese);
    EXPECT_EQ(uiLanguage(), UiLanguage::Japanese);
}

}  // namespace
}  // namespace tonvel::test
