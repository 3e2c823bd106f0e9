#pragma once

#include <QFont>

namespace tonvel {

/// The family every window asks for; it resolves to a metric-compatible free font.
inline constexpr const char* UI_FONT_FAMILY = "ＭＳ Ｐゴシック";

/// Registers the substitutes of the interface font. Call once after the application object.
void installFontSubstitutions();

/// The interface font, 12 pixels high: the Japanese windows' own, or in another language the
/// desktop's sans-serif face, as a program written in that language would use.
QFont uiFont();

}  // namespace tonvel
