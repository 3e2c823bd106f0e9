#include "keyboard/piano_keyboard.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace tonvel {

namespace {

QRect keyRect(const PianoKey& key) {
    return {key.left, key.top, key.width, key.height};
}

}  // namespace

PianoKeyboard::PianoKeyboard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PianoKeyboard"));
    // The last white key ends at x = 784.
    setFixedSize(785, WHITE_KEY_HEIGHT);
    // The white keys cover every pixel: a key's repaint needs nothing painted beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect PianoKeyboard::shapeRect(int shape) {
    for (const PianoKey& key : pianoKeys()) {
        if (key.shape == shape) {
            return keyRect(key);
        }
    }
    return {};
}

QColor PianoKeyboard::keyColour(int keyIndex) const {
    if (m_pressed[static_cast<std::size_t>(keyIndex)]) {
        return QColor(255, 0, 0);
    }
    return pianoKeys()[static_cast<std::size_t>(keyIndex)].kind == KeyKind::White
               ? QColor(255, 255, 255)
               : QColor(0, 0, 0);
}

void PianoKeyboard::paintKey(int keyIndex, bool pressed) {
    m_pressed[static_cast<std::size_t>(keyIndex)] = pressed;
    update(keyRect(pianoKeys()[static_cast<std::size_t>(keyIndex)]));
}

void PianoKeyboard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 0));
    // Creation order: a later key is drawn over the keys before it.
    for (int i = 0; i < KEY_COUNT; ++i) {
        const QRect rect = keyRect(pianoKeys()[static_cast<std::size_t>(i)]);
        if (!event->rect().intersects(rect)) {
            continue;
        }
        painter.fillRect(rect, keyColour(i));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void PianoKeyboard::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const auto key = keyAt(pos.x(), pos.y());
    if (!key || m_player == nullptr) {
        return;
    }
    m_keyOfButton[event->button()] = *key;
    m_player->keyPressed(*key);
}

void PianoKeyboard::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a press like any other.
    mousePressEvent(event);
}

void PianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
    const auto found = m_keyOfButton.find(event->button());
    if (found == m_keyOfButton.end() || m_player == nullptr) {
        return;
    }
    const int key = found->second;
    m_keyOfButton.erase(found);
    m_player->keyReleased(key);
}

}  // namespace tonvel
