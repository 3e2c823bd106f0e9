#include "ui/ui_font.h"

#include <QStringList>

namespace tonvel {

void installFontSubstitutions() {
    QFont::insertSubstitutions(QString::fromUtf8(UI_FONT_FAMILY),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                QStringLiteral("Noto Sans CJK JP")});
}

QFont uiFont() {
    QFont font(QString::fromUtf8(UI_FONT_FAMILY));
    font.setPixelSize(12);
    return font;
}

}  // namespace tonvel
