#include "app/drop_down_list.h"

#include <QKeyEvent>

namespace tonvel {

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
