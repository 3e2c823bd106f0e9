#pragma once

#include <QComboBox>

namespace tonvel {

/// A drop-down list that typing never changes: character keys (the space bar included) neither
/// select an entry nor open the list. The arrow and paging keys, Home and End still move the
/// selection, and such a move is a user's pick (activated).
class DropDownList : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tonvel
