#pragma once

#include <QWidget>
#include <array>

#include "midi/gs_data_set.h"
#include "tuning/scale_tuning.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace tonvel {

class TForm1;
class TForm4;

/// The tuning window: twelve pitch classes in cents, eight temperament presets, and the scale
/// tuning of part 1 that carries them to the module. The scroll bars are the only copy of the
/// values; section "tone" of the settings keeps what Apply and OK stored.
class TForm2 : public QWidget {
    Q_OBJECT
  public:
    TForm2(TForm1& form1, QWidget* parent = nullptr);

    /// The spare window whose memo carries the text line to the clipboard.
    void setMemoWindow(TForm4* form4) { m_form4 = form4; }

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
    enum class RetryOrder { WaitThenPrepare, PrepareThenWait };
    void SendScaleTuningWithRetry(RetryOrder order);
    int resolvePartEntry();

    TForm1& m_form1;
    TForm4* m_form4 = nullptr;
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
