#include "ui/drop_down_list.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace tonvel {

namespace {

/// A key that types a character, as opposed to one that moves, confirms or leaves.
bool typesCharacter(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        return false;
    }
    // Return, Enter and Escape carry control characters as their text.
    return text.at(0).isPrint();
}

}  // namespace

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    // The open list's view takes the keys while it is shown; its keyboard search would move the
    // highlight to a typed name and Return would then pick it.
    view()->installEventFilter(this);
}

bool DropDownList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress &&
        typesCharacter(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void DropDownList::keyPressEvent(QKeyEvent* event) {
    const bool navigation = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!event->text().isEmpty() && !navigation) {
        // The character is taken and dropped here, so it reaches neither the list's keyboard
        // search nor its parent.
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

}  // namespace tonvel
