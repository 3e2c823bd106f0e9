#include "ui/dialog_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace tonvel {

namespace {

/// Takes the keys a window's controls leave to it.
class DialogKeys final : public QObject {
  public:
    explicit DialogKeys(QWidget& window) : QObject(&window), m_window(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_window || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        if (key->key() == Qt::Key_Escape) {
            m_window.hide();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* button = qobject_cast<QAbstractButton*>(m_window.focusWidget());
            if (button != nullptr && m_window.isAncestorOf(button) && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }

  private:
    QWidget& m_window;
};

}  // namespace

void takeDialogKeys(QWidget& window) {
    // A control that has no use for a key leaves it to its window, where this takes it.
    window.installEventFilter(new DialogKeys(window));
}

}  // namespace tonvel
