#pragma once

#include <QLabel>

namespace tonvel {

/// A static text that reports a click: the button comes up inside it after going down there.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool m_pressed = false;
};

}  // namespace tonvel
