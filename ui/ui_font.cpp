#include "ui/ui_font.h"

#include "ui/ui_language.h"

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
    // In other languages the desktop's generic sans-serif face is asked for instead.
    QFont font(uiLanguage() == UiLanguage::Japanese ? QString::fromUtf8(UI_FONT_FAMILY)
                                                    : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

}  // namespace tonvel
