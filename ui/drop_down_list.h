#pragma once

#include <QComboBox>

namespace tonvel {

/// A drop-down list that typing never changes, closed or open: character keys (the space bar
/// included) neither select an entry nor open the list, and in the open list they do not move
/// the highlight by keyboard search. The arrow and paging keys, Home and End still move the
/// selection, and such a move is a user's pick (activated).
class DropDownList : public QComboBox {
    Q_OBJECT
  public:
    explicit DropDownList(QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tonvel
