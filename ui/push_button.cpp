/*
 * Creates a named push button with its place under its parent and runs the given function on each
 * click; the button is the connection's context, so the connection ends with it.
 */
#include "ui/push_button.h"

#include <QPushButton>

namespace tonvel {

QPushButton* addPushButton(QWidget* parent, const QString& caption, const char* name,
                           const QRect& geometry, std::function<void()> clicked) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    QObject::connect(button, &QPushButton::clicked, button,
                     [clicked = std::move(clicked)] { clicked(); });
    return button;
}

}  // namespace tonvel
