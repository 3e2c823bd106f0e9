#pragma once

#include <QWidget>
#include <array>

#include "midi/gs/gs_data_set.h"
#include "midi/midi_port.h"
#include "tuning/scale_tuning.h"
#include "ui/services.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace tonvel {

/// The tuning window: twelve pitch classes in cents, eight temperament presets, and the scale
/// tuning of part 1 that carries them to the module. The scroll bars are the only copy of the
/// values; section "tone" of the settings keeps what Apply and OK stored.
class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(const WindowContext& context, QWidget* parent = nullptr);

    /// The spare window's memo, which carries the text line to the clipboard.
    void setMemo(QPlainTextEdit* memo) { m_memo = memo; }

    Tuning tuning() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void presetClick(int preset);
    void scrollBarChange(int pitchClass, int value);
    void setTuning(const Tuning& tuning);
    void loadStoredTuning();
    void storeTuning();
    void SendScaleTuning();
    void SendScaleTuningWithRetry(MidiPort::RetryOrder order);
    int resolvePartEntry();

    WindowContext m_context;
    QPlainTextEdit* m_memo = nullptr;
    std::array<QScrollBar*, PITCH_CLASSES> m_scrollBars{};
    std::array<QLabel*, PITCH_CLASSES> m_valueLabels{};
    std::array<QToolButton*, 9> m_speedButtons{};
    QButtonGroup* m_presetGroup = nullptr;
    QComboBox* m_comboBox1 = nullptr;
    QLabel* m_label25 = nullptr;
    int m_lastPartEntry = 0;
    GsSender m_sender;
};

}  // namespace tonvel
