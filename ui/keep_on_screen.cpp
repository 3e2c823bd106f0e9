#include "ui/keep_on_screen.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ui/window_placement.h"

namespace tonvel {

namespace {

WindowRect rectOf(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

/// Looks once, after the window's first show, where it came to lie.
class KeepOnScreen final : public QObject {
  public:
    explicit KeepOnScreen(QWidget& window) : QObject(&window), m_window(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show && !m_checked) {
            m_checked = true;
            // The window's own placing, and the window manager's, come with the show.
            QTimer::singleShot(0, &m_window, [this] { moveIn(); });
        }
        return false;
    }

  private:
    void moveIn() {
        const QScreen* screen = m_window.screen();
        if (screen == nullptr) {
            return;
        }
        const WindowRect frame = rectOf(m_window.frameGeometry());
        const WindowRect within = moveWithin(frame, rectOf(screen->availableGeometry()));
        if (within.left != frame.left || within.top != frame.top) {
            m_window.move(within.left, within.top);
        }
    }

    QWidget& m_window;
    bool m_checked = false;
};

}  // namespace

void keepOnScreen(QWidget& window) {
    window.installEventFilter(new KeepOnScreen(window));
}

}  // namespace tonvel
