#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "app/forms.h"

namespace tonvel::test {

/// Every window of the program, the main window first.
std::vector<QWidget*> allWindows(Forms& forms);

/// A text a control shows, and whether it fits the room the control gives it.
struct ShownText {
    QString control;  // window/object path, with the kind of text ("item 3", "tab 2")
    QString text;
    int needed = 0;  // pixels, width or height, whichever is short
    int room = 0;
    bool fits() const { return needed <= room; }
};

/// Every text the window's labels, buttons, group boxes, tabs and drop-down entries show, with
/// the room each has, measured with the control's own font. The pages of tab controls are
/// looked at one by one.
std::vector<ShownText> shownTexts(QWidget& window);

}  // namespace tonvel::test
