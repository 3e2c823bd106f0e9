#pragma once

#include <QFont>
#include <QStringList>

namespace tonvel {

/// The family every window asks for; it resolves to a metric-compatible free font.
inline constexpr const char* UI_FONT_FAMILY = "ＭＳ Ｐゴシック";

/// The interface family, then the free Japanese families that stand in for it where it is
/// missing, in the order they are tried: IPA (fonts-ipafont-gothic), Noto CJK (fonts-noto-cjk),
/// VL (fonts-vlgothic). Each carries every text of the windows.
QStringList uiFontFamilies();

/// Registers the substitutes of the interface font. Call once after the application object.
void installFontSubstitutions();

/// The interface font, 12 pixels high: the Japanese windows' own, or in another language the
/// desktop's sans-serif face, as a program written in that language would use.
QFont uiFont();

}  // namespace tonvel
