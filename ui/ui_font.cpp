#include "ui/ui_font.h"

#include <QStringList>

#include "ui/ui_language.h"

namespace tonvel {

void installFontSubstitutions() {
    QFont::insertSubstitutions(QString::fromUtf8(UI_FONT_FAMILY),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                QStringLiteral("Noto Sans CJK JP")});
}

QFont uiFont() {
    QFont font(uiLanguage() == UiLanguage::Japanese ? QString::fromUtf8(UI_FONT_FAMILY)
                                                    : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

}  // namespace tonvel
