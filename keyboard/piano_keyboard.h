#pragma once

#include <QWidget>
#include <array>
#include <map>

#include "keyboard/key_table.h"
#include "keyboard/note_player.h"

namespace tonvel {

/// The 96 keys drawn as one control. A press is given to the topmost key under the pointer;
/// the release of a button goes to the key that button pressed, wherever the pointer is then
/// (for every button alike, so a press and its release always concern the same key).
class PianoKeyboard : public QWidget, public KeyPainter {
    Q_OBJECT
  public:
    explicit PianoKeyboard(QWidget* parent = nullptr);

    void setPlayer(NotePlayer* player) { m_player = player; }
    void paintKey(int keyIndex, bool pressed) override;
    /// The colour a key shows now.
    QColor keyColour(int keyIndex) const;
    /// The rectangle of a key by its control number (Shape<number>), or an empty one.
    static QRect shapeRect(int shape);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    NotePlayer* m_player = nullptr;
    std::array<bool, KEY_COUNT> m_pressed{};
    std::map<Qt::MouseButton, int> m_keyOfButton;
};

}  // namespace tonvel
