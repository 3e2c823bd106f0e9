// The windows' font on a desktop that lacks the family they ask for (every Linux one): it falls
// back by name to a free Japanese font, never to whatever the desktop would pick, which may carry
// no Japanese and show every caption as a row of boxes.
#include "ui/ui_font.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace tonvel {
namespace {

TEST(UiFont, FallsBackByNameToAFontThatCarriesEveryJapaneseText) {
    const QStringList families = uiFontFamilies();
    ASSERT_EQ(families.front(), QString::fromUtf8(UI_FONT_FAMILY)) << "the family asked for first";
    const QFontInfo resolved(uiFont());
    EXPECT_TRUE(families.contains(resolved.family())) << resolved.family().toStdString();
    EXPECT_EQ(resolved.pixelSize(), 12);
    // Captions of each window, kana and kanji, and the full-width punctuation of the picture.
    const QFontMetrics metrics(uiFont());
    for (const QChar c :
         QStringLiteral("音源の切り替え楽器の設定調律の詳細読み込み音律の図「比較」、。ー")) {
        EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
    }
    // Each stand-in installed here is a Japanese font too.
    for (const QString& family : families.mid(1)) {
        if (QFontDatabase::hasFamily(family)) {
            EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
                << family.toStdString();
        }
    }
}

}  // namespace
}  // namespace tonvel
