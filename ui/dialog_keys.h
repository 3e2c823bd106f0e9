#pragma once

class QWidget;

namespace tonvel {

/// Gives a tool window the keys of a dialog: Return or Enter presses the button that has the
/// focus, and Escape closes the window as its close button does (hides it).
void takeDialogKeys(QWidget& window);

}  // namespace tonvel
