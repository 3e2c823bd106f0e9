#include "ui/ui_font.h"

namespace tonvel {

QStringList uiFontFamilies() {
    return {QString::fromUtf8(UI_FONT_FAMILY), QStringLiteral("IPAPGothic"),
            QStringLiteral("IPAGothic"),       QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("VL PGothic"),      QStringLiteral("VL Gothic")};
}

void installFontSubstitutions() {
    const QStringList families = uiFontFamilies();
    QFont::insertSubstitutions(families.front(), families.mid(1));
}

QFont uiFont() {
    QFont font(QString::fromUtf8(UI_FONT_FAMILY));
    font.setPixelSize(12);
    return font;
}

}  // namespace tonvel
