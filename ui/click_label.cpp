/*
 * Emits clicked only for a left press followed by a left release inside the label; any release
 * clears the pending press.
 */
#include "ui/click_label.h"

#include <QMouseEvent>

namespace tonvel {

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        emit clicked();
    }
}

}  // namespace tonvel
