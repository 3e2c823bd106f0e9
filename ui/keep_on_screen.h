#pragma once

class QWidget;

namespace tonvel {

/// Moves a window that first shows partly off its screen (placed there by the window manager or
/// by a position of its own) in as far as it takes to lie whole on the screen, frame and all.
void keepOnScreen(QWidget& window);

}  // namespace tonvel
