#include "ui/scroll_bar_keys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace tonvel {

namespace {

/// Qt's scroll bars invert their controls (so that the wheel scrolls content the usual way),
/// which turns Right into a step down. This puts Left and Right the native way round.
class ArrowKeys final : public QObject {
  public:
    explicit ArrowKeys(QScrollBar& bar) : QObject(&bar), m_bar(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_bar &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            showFocus(event->type() == QEvent::FocusIn);
            return false;
        }
        if (watched != &m_bar || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) {
            return false;
        }
        const bool rightToLeft = m_bar.isRightToLeft();
        if (key->key() == Qt::Key_Right) {
            m_bar.triggerAction(rightToLeft ? QAbstractSlider::SliderSingleStepSub
                                            : QAbstractSlider::SliderSingleStepAdd);
            return true;
        }
        if (key->key() == Qt::Key_Left) {
            m_bar.triggerAction(rightToLeft ? QAbstractSlider::SliderSingleStepAdd
                                            : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
        return false;
    }

  private:
    /// The style draws no focus mark on a scroll bar: a frame around it shows where the keys go.
    void showFocus(bool focused) {
        if (m_frame == nullptr) {
            m_frame = new QFocusFrame(m_bar.parentWidget());
        }
        m_frame->setWidget(focused ? &m_bar : nullptr);
        m_frame->setVisible(focused);
    }

    QScrollBar& m_bar;
    QFocusFrame* m_frame = nullptr;
};

}  // namespace

void takeKeysLikeANativeScrollBar(QScrollBar& bar) {
    bar.setFocusPolicy(Qt::StrongFocus);
    bar.installEventFilter(new ArrowKeys(bar));
}

void endScrollBarAction(QScrollBar& bar) {
    // The bar's own release handling stops the repeat; a bar with nothing pressed takes no
    // notice of it.
    const QPointF global = QCursor::pos();
    QMouseEvent release(QEvent::MouseButtonRelease, bar.mapFromGlobal(global), global,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &release);
}

}  // namespace tonvel
