#pragma once

#include <QEvent>
#include <QString>
#include <QWindow>

// Sends a key event through the window system, as the platform delivers a user's key: it goes
// to the window given, then through the application's filters to the focused control.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key,
                                    Qt::KeyboardModifiers modifiers, const QString& text,
                                    bool autorepeat, ushort count);

namespace tonvel::test {

/// One key as the platform gives it to a window: a press or a release, the character it types
/// (lower case for letters), optionally marked as an auto-repeat.
inline void platformKey(QWindow* window, bool press, int key, bool autorepeat = false,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QString text;
    if (key == Qt::Key_Return) {
        text = QStringLiteral("\r");
    } else if (key >= 0x20 && key < 0x7F) {
        text = QString(QChar(key)).toLower();
    }
    qt_handleKeyEvent(window, press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, text,
                      autorepeat, 1);
}

/// A press and a release of each key in turn.
inline void platformType(QWindow* window, std::initializer_list<int> keys) {
    for (int key : keys) {
        platformKey(window, true, key);
        platformKey(window, false, key);
    }
}

}  // namespace tonvel::test
