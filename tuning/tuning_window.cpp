#include "tuning/tuning_window.h"

#include "midi/midi_file_player.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "midi/midi_port.h"
#include "settings/settings_file.h"
#include "tuning/tuning_options.h"
#include "ui/error_report.h"
#include "ui/keep_on_screen.h"
#include "ui/push_button.h"
#include "ui/qt_text.h"
#include "ui/scroll_bar_keys.h"
#include "ui/ui_font.h"
#include "ui/ui_language.h"

namespace tonvel {

namespace {

// Room a button's caption keeps from its edges.
constexpr int BUTTON_PADDING = 8;

/// A caption wider than its button takes a size of the same font that leaves it room.
void fitCaption(QToolButton& button) {
    QFont font = button.font();
    while (QFontMetrics(font).horizontalAdvance(button.text()) >
               button.width() - 2 * BUTTON_PADDING &&
           font.pixelSize() > 9) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    button.setFont(font);
}

constexpr std::chrono::milliseconds TUNING_WAIT_BEFORE{300};
constexpr std::chrono::milliseconds TUNING_WAIT_AFTER{1000};
constexpr int ROW_TOP = 20;
constexpr int ROW_SPACING = 30;
// The button that stands for "no preset applies": never visible, down whenever a value changes.
constexpr int NO_PRESET_BUTTON = 8;
// Translated temperaments' names are longer than the Japanese: their buttons widen by this much,
// with the window, rather than take a smaller font.
constexpr int TRANSLATED_PRESET_EXTRA = 32;

/// How much the preset buttons widen in the language in use.
int presetExtra() {
    return uiLanguage() == UiLanguage::Japanese ? 0 : TRANSLATED_PRESET_EXTRA;
}

}  // namespace

TForm2::TForm2(const WindowContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("調律の設定"));
    setFont(uiFont());
    resize(384 + presetExtra(), 491);
    keepOnScreen(*this);
    buildControls();
    FormCreate();
}

void TForm2::buildControls() {
    m_label25 = new QLabel(this);
    m_label25->setObjectName(QStringLiteral("Label25"));
    m_label25->setGeometry(4, 2, 24, 14);

    for (int i = 0; i < PITCH_CLASSES; ++i) {
        const int top = ROW_TOP + ROW_SPACING * i;
        auto* caption = new QLabel(qs(PITCH_CLASS_CAPTIONS[static_cast<std::size_t>(i)]), this);
        caption->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        caption->setGeometry(16, top, 24, 17);

        auto* bar = new QScrollBar(Qt::Horizontal, this);
        bar->setObjectName(QStringLiteral("ScrollBar%1").arg(i + 1));
        bar->setRange(TUNING_MIN, TUNING_MAX);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setValue(0);
        bar->setGeometry(44, top, 150, 17);
        // Scroll bars have no menu of their own here, as in the instrument window.
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
        takeKeysLikeANativeScrollBar(*bar);
        m_scrollBars[static_cast<std::size_t>(i)] = bar;

        auto* value = new QLabel(QStringLiteral("0"), this);
        value->setObjectName(QStringLiteral("Label%1").arg(i + 13));
        value->setGeometry(202, top, 32, 17);
        m_valueLabels[static_cast<std::size_t>(i)] = value;

        connect(bar, &QScrollBar::valueChanged, this, [this, i](int v) { scrollBarChange(i, v); });
    }

    auto* group = new QGroupBox(tr("調律の設定", "the group of the preset buttons"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(244, 14, 128 + presetExtra(), 292);
    m_presetGroup = new QButtonGroup(this);
    m_presetGroup->setExclusive(true);
    for (int b = 0; b < 9; ++b) {
        auto* button = new QToolButton(group);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(b + 1));
        button->setCheckable(true);
        button->setAutoRaise(false);
        if (b < static_cast<int>(TEMPERAMENTS.size())) {
            button->setText(translated(TEMPERAMENTS_CONTEXT,
                                       TEMPERAMENTS[static_cast<std::size_t>(b)].caption));
            button->setGeometry(8, 20 + 33 * b, 112 + presetExtra(), 28);
            fitCaption(*button);
        } else {
            button->setVisible(false);
        }
        m_presetGroup->addButton(button, b);
        m_speedButtons[static_cast<std::size_t>(b)] = button;
    }
    m_speedButtons[NO_PRESET_BUTTON]->setChecked(true);
    connect(m_presetGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id < NO_PRESET_BUTTON) {
            presetClick(id);
        }
    });

    m_comboBox1 = new QComboBox(this);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setEditable(true);
    m_comboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (const PartLetter& part : PART_LETTERS) {
        m_comboBox1->addItem(QString(QChar::fromLatin1(part.letter)));
    }
    m_comboBox1->setCurrentIndex(0);
    m_comboBox1->setGeometry(16, 400, 64, 22);
    connect(m_comboBox1, &QComboBox::activated, this,
            [this](int index) { m_lastPartEntry = index; });
    connect(m_comboBox1->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { resolvePartEntry(); });

    addPushButton(this, tr("*DATA　出力"), "Button3", {16, 440, 110, 25},
                  [this] { Button3Click(); });
    addPushButton(this, tr("適用"), "Button2", {176 + presetExtra(), 440, 90, 25},
                  [this] { Button2Click(); });
    addPushButton(this, QStringLiteral("OK"), "Button1", {278 + presetExtra(), 440, 90, 25},
                  [this] { Button1Click(); });
}

Tuning TForm2::tuning() const {
    return scrollBarValues();
}

Tuning TForm2::scrollBarValues() const {
    Tuning values{};
    for (int i = 0; i < PITCH_CLASSES; ++i) {
        values[static_cast<std::size_t>(i)] = m_scrollBars[static_cast<std::size_t>(i)]->value();
    }
    return values;
}

FineTuning TForm2::fineTuning() const {
    const Tuning whole = scrollBarValues();
    if (m_scala && m_scala->first == whole) {
        return m_scala->second;
    }
    FineTuning fine{};
    std::copy(whole.begin(), whole.end(), fine.begin());
    return fine;
}

void TForm2::setFromScala(const Tuning& whole, const FineTuning& fine) {
    setTuning(whole);
    m_scala.emplace(scrollBarValues(), fine);
    tuningChanged();  // the exact cents behind the values are new too
}

MidiMessages TForm2::messagesToSend() {
    const ChannelMask playing = m_context.parts != nullptr ? m_context.parts->channels() : 0;
    return messagesForParts(playing != 0 ? playing : CHANNEL_1);
}

MidiMessages TForm2::messagesForParts(ChannelMask channels) {
    const TuningOptions options = readTuningOptions(m_context.settings);
    TuningToSend send;
    send.whole = scrollBarValues();
    if (m_scala && m_scala->first == send.whole) {
        send.fine = m_scala->second;
    }
    send.referenceHertz = options.referenceHertz;
    send.alwaysSendReference = m_referenceSent;
    send.format = readTuningFormat(m_context.settings, m_context.port.currentDeviceName());
    m_referenceSent = m_referenceSent || send.referenceHertz != 440.0;
    return tuningMessages(send, channels);
}

void TForm2::setTuning(const Tuning& tuning) {
    // In pitch-class order; a value that does not change raises nothing.
    for (int i = 0; i < PITCH_CLASSES; ++i) {
        m_scrollBars[static_cast<std::size_t>(i)]->setValue(
            clampTuning(tuning[static_cast<std::size_t>(i)]));
    }
}

void TForm2::loadStoredTuning() {
    setTuning(readStoredTuning(m_context.settings));
}

void TForm2::storeTuning() {
    const Tuning values = scrollBarValues();
    for (int i = 0; i < PITCH_CLASSES; ++i) {
        m_context.settings.writeInteger(TONE_SECTION, TONE_KEYS[static_cast<std::size_t>(i)],
                                        values[static_cast<std::size_t>(i)]);
    }
    saveSettingsReporting(m_context.settings, m_context.messageBox);
}

void TForm2::scrollBarChange(int pitchClass, int value) {
    m_valueLabels[static_cast<std::size_t>(pitchClass)]->setText(QString::number(value));
    m_speedButtons[NO_PRESET_BUTTON]->setChecked(true);
    tuningChanged();
}

void TForm2::tuningChanged() {
    for (const auto& changed : m_watchers) {
        changed();
    }
}

void TForm2::watchTuning(std::function<void()> changed) {
    m_watchers.push_back(std::move(changed));
}

void TForm2::retune() {
    for (int preset = 0; preset < NO_PRESET_BUTTON; ++preset) {
        if (m_speedButtons[static_cast<std::size_t>(preset)]->isChecked()) {
            presetClick(preset);
            return;
        }
    }
    SendScaleTuning();
}

void TForm2::presetClick(int preset) {
    const int root = readTuningOptions(m_context.settings).root;
    setTuning(rotateToRoot(TEMPERAMENTS[static_cast<std::size_t>(preset)].cents, root));
    SendScaleTuning();
}

void TForm2::SendScaleTuning() {
    m_context.port.sendMessages(messagesToSend(), TUNING_WAIT_BEFORE, TUNING_WAIT_AFTER);
    reportGsSendError(m_context.messageBox, m_context.port.midiResult());
}

void TForm2::SendScaleTuningWithRetry(MidiPort::RetryOrder order) {
    const int failed =
        m_context.port.sendMessagesWithRetry(messagesToSend(), order, TUNING_WAIT_BEFORE);
    m_label25->setText(QString::number(failed));
}

void TForm2::FormCreate() {
    loadStoredTuning();
    SendScaleTuningWithRetry(MidiPort::RetryOrder::WaitThenPrepare);
}

void TForm2::Button2Click() {
    SendScaleTuning();
    storeTuning();
}

void TForm2::Button1Click() {
    SendScaleTuningWithRetry(MidiPort::RetryOrder::PrepareThenWait);
    storeTuning();
    hide();
}

void TForm2::FormClose() {
    loadStoredTuning();
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

int TForm2::resolvePartEntry() {
    // Only a typed text that names an entry (in either case) chooses it; anything else goes
    // back to the entry chosen last, so the line always has its part digit.
    const int typed =
        m_comboBox1->findText(m_comboBox1->currentText().trimmed(), Qt::MatchFixedString);
    if (typed >= 0) {
        m_lastPartEntry = typed;
    }
    m_comboBox1->setCurrentIndex(m_lastPartEntry);
    m_comboBox1->setEditText(m_comboBox1->itemText(m_lastPartEntry));
    return m_lastPartEntry;
}

void TForm2::Button3Click() {
    const int entry = resolvePartEntry();
    const std::string line =
        scaleTuningDataLine(scrollBarValues(), PART_LETTERS[static_cast<std::size_t>(entry)].digit);
    const QString text = QString::fromStdString(line);
    if (m_memo != nullptr) {
        m_memo->clear();
        m_memo->appendPlainText(text);
        m_memo->selectAll();
    }
    m_context.clipboard.setText(text + QStringLiteral("\r\n"));
}

}  // namespace tonvel
