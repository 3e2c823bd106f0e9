#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace tonvel {

/// The spare window, never shown: its memo carries the tuning's text line to the clipboard.
class TForm4 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm4(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1() const { return m_memo1; }

  private:
    QPlainTextEdit* m_memo1 = nullptr;
};

}  // namespace tonvel
