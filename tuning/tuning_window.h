#pragma once

#include <QWidget>
#include <array>

#include <functional>
#include <optional>
#include <vector>

#include "midi/midi_port.h"
#include "tuning/tuning_editor.h"
#include "tuning/tuning_format.h"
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
/// values; section "tone" of the settings keeps what Apply and OK stored. The root, the reference
/// pitch and the form each device takes come from the settings the tuning options keep.
class TForm2 : public QWidget, public TuningEditor {
    Q_OBJECT
  public:
    explicit TForm2(const WindowContext& context, QWidget* parent = nullptr);

    /// The spare window's memo, which carries the text line to the clipboard.
    void setMemo(QPlainTextEdit* memo) { m_memo = memo; }

    Tuning tuning() const override;
    FineTuning fineTuning() const override;
    void setFromScala(const Tuning& whole, const FineTuning& fine) override;
    void watchTuning(std::function<void()> changed) override;
    void retune() override;

    /// The messages the tuning takes now, to the device in use, for the parts of the channels
    /// given.
    MidiMessages messagesForParts(ChannelMask channels);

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
    /// The scroll bars' values; what tuning() gives, callable while the window is made.
    Tuning scrollBarValues() const;
    void tuningChanged();
    void setTuning(const Tuning& tuning);
    void loadStoredTuning();
    void storeTuning();
    void SendScaleTuning();
    void SendScaleTuningWithRetry(MidiPort::RetryOrder order);
    /// What the tuning window's sends carry: part 1's tuning, or, while a MIDI file plays, every
    /// part's it plays on, each step to all of them at once.
    MessageSteps stepsToSend();
    /// The tuning as it is to go out now; a reference other than 440 Hz is remembered as sent.
    TuningToSend tuningToSend();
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
    // The exact cents of the last Scala file and the whole cents they gave the scroll bars:
    // they stand while the scroll bars still show those.
    std::optional<std::pair<Tuning, FineTuning>> m_scala;
    std::vector<std::function<void()>> m_watchers;
    // Once a reference other than 440 Hz went out, 440 Hz needs its message too.
    bool m_referenceSent = false;
};

}  // namespace tonvel
