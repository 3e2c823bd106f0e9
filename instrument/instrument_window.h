#pragma once

#include <QWidget>
#include <vector>

#include "midi/gs/gs_data_set.h"
#include "ui/services.h"

class QLabel;
class QScrollBar;
class QTabWidget;

namespace tonvel {

class DropDownList;
struct PartControlRow;
struct EffectRow;

/// The instrument window: program, velocity, sends, pan, expression and tone controls of
/// channel 1 on its first two pages, the GS system effects on the last three. Its controls are
/// the only store of these values.
class TForm3 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm3(const WindowContext& context, QWidget* parent = nullptr);

    /// The note-on velocity the keyboard reads at every press.
    int NoteVelocity() const;
    /// The GS data sets that bring a module from its reset to the effect settings the window
    /// shows: one for each parameter away from its initial value.
    std::vector<std::vector<std::uint8_t>> effectMessages() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildBasicPages();
    void buildEffectPages();
    void ComboBox1Change(int index);
    void partControlChange(const PartControlRow& row, int value);
    void effectChange(const EffectRow& row, QScrollBar& bar, int value);

    WindowContext m_context;
    QTabWidget* m_pageControl1 = nullptr;
    DropDownList* m_comboBox1 = nullptr;
    QScrollBar* m_velocity = nullptr;
    QScrollBar* m_expression = nullptr;
    std::vector<QLabel*> m_partReadouts;
    std::vector<QLabel*> m_effectReadouts;
    std::vector<QScrollBar*> m_effectBars;
    GsSender m_effectSender;  // EffectSendBuffer and its header
    bool m_placed = false;
};

}  // namespace tonvel
