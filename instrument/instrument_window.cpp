#include "instrument/instrument_window.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <array>

#include "instrument/instrument_tables.h"
#include "midi/midi_bytes.h"
#include "midi/midi_port.h"
#include "ui/click_label.h"
#include "ui/drop_down_list.h"
#include "ui/error_report.h"
#include "ui/qt_text.h"
#include "ui/scroll_bar_keys.h"
#include "ui/ui_font.h"
#include "ui/ui_language.h"

namespace tonvel {

namespace {

constexpr int CAPTION_RIGHT = 140;
constexpr int SCROLL_BAR_LEFT = 176;
constexpr int SCROLL_BAR_WIDTH = 145;
constexpr int SCROLL_BAR_HEIGHT = 17;
// A caption on two lines: clear of the page's left edge, and as much taller than its row as the
// second line needs (rows lie 40 pixels apart).
constexpr int CAPTION_MARGIN = 6;
constexpr int WRAPPED_EXTRA = 7;
constexpr int ROW_SPACING = 40;
// The readouts are wide enough for "-064" in the interface font (the classic 22 and 16 pixels
// cut it off), and still end before the scroll bar.
constexpr int READOUT_LEFT = 144;
constexpr int READOUT_WIDTH = 30;
constexpr int ONE_DIGIT_LEFT = 150;
constexpr int ONE_DIGIT_WIDTH = 14;
constexpr int FIRST_EFFECT_ROW = 8;
// Translated captions are wider than the Japanese ones: their column takes this much more room,
// everything right of it moves over and the window widens, so that each caption keeps one line.
constexpr int TRANSLATED_CAPTION_EXTRA = 48;
constexpr std::chrono::milliseconds EFFECT_WAIT_BEFORE{30};
constexpr std::chrono::milliseconds EFFECT_WAIT_AFTER{10};

/// How much the captions' column widens in the language in use.
int captionExtra() {
    return uiLanguage() == UiLanguage::Japanese ? 0 : TRANSLATED_CAPTION_EXTRA;
}

/// One row: the caption label (a click restores the initial value), the sunken readout and the
/// scroll bar, which moves by one for an arrow and for a trough click alike.
struct RowWidgets {
    ClickLabel* caption;
    QLabel* readout;
    QScrollBar* scrollBar;
};

RowWidgets addRow(QWidget* page, int top, int scrollBarNumber, std::string_view caption,
                  const QString& readoutName, QRect readoutRect, int minimum, int maximum,
                  int initial, std::string_view initialText) {
    auto* label = new ClickLabel(translated(CONTROL_CAPTIONS_CONTEXT, caption), page);
    label->setObjectName(QStringLiteral("Label%1").arg(scrollBarNumber + 1));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int captionRight = CAPTION_RIGHT + captionExtra();
    label->setGeometry(0, top, captionRight, SCROLL_BAR_HEIGHT);
    // The longest English captions are wider than the space before the readout: they take two
    // lines at the window's font, off the page's edge, rather than a smaller font or lose their
    // first letters.
    if (QFontMetrics(uiFont()).horizontalAdvance(label->text()) > captionRight - CAPTION_MARGIN) {
        label->setWordWrap(true);
        label->setGeometry(CAPTION_MARGIN, top - WRAPPED_EXTRA, captionRight - CAPTION_MARGIN,
                           SCROLL_BAR_HEIGHT + 2 * WRAPPED_EXTRA);
    }

    auto* readout = new QLabel(qs(initialText), page);
    readout->setObjectName(readoutName);
    readout->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    readout->setLineWidth(1);
    readout->setMargin(0);
    readout->setIndent(1);
    readout->setGeometry(readoutRect);

    auto* bar = new QScrollBar(Qt::Horizontal, page);
    bar->setObjectName(QStringLiteral("ScrollBar%1").arg(scrollBarNumber));
    bar->setRange(minimum, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setValue(initial);
    bar->setGeometry(SCROLL_BAR_LEFT + captionExtra(), top, SCROLL_BAR_WIDTH, SCROLL_BAR_HEIGHT);
    // Scroll bars have no menu of their own here, and a right click on one is not the page's.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    takeKeysLikeANativeScrollBar(*bar);
    QObject::connect(label, &ClickLabel::clicked, bar, [bar, initial] { bar->setValue(initial); });
    return {label, readout, bar};
}

QWidget* addPage(QTabWidget* tabs, int number, const char* caption) {
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("TabSheet%1").arg(number));
    tabs->addTab(page, TForm3::tr(caption));
    return page;
}

}  // namespace

TForm3::TForm3(const WindowContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("楽器の設定"));
    setFont(uiFont());
    resize(448 + captionExtra(), 450);

    m_pageControl1 = new QTabWidget(this);
    m_pageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_pageControl1->setGeometry(8, 0, 425 + captionExtra(), 417);
    // Narrow tabs, so that all five pages' names fit without scroll arrows.
    // Only the tab bar takes the style sheet: on the pages it would undo the inherited font.
    m_pageControl1->findChild<QTabBar*>()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    buildBasicPages();
    buildEffectPages();
    m_pageControl1->setCurrentIndex(0);
}

int TForm3::NoteVelocity() const {
    return m_velocity->value();
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        move(451, 167);
    }
}

void TForm3::buildBasicPages() {
    QWidget* pages[2] = {addPage(m_pageControl1, 1, QT_TR_NOOP("基本")),
                         addPage(m_pageControl1, 2, QT_TR_NOOP("波形加工"))};

    auto* instrumentCaption = new QLabel(tr("音色"), pages[0]);
    instrumentCaption->setObjectName(QStringLiteral("Label1"));
    if (captionExtra() == 0) {
        instrumentCaption->move(105, 18);
    } else {
        // Beside its list, as the other captions stand beside their controls.
        instrumentCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        instrumentCaption->setGeometry(0, 8, CAPTION_RIGHT + captionExtra(), 20);
    }
    m_comboBox1 = new DropDownList(pages[0]);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setGeometry(176 + captionExtra(), 8, 145, 20);
    m_comboBox1->setMaxVisibleItems(16);
    for (std::string_view name : PROGRAM_NAMES) {
        m_comboBox1->addItem(translated(PROGRAM_NAMES_CONTEXT, name));
    }
    m_comboBox1->setCurrentIndex(0);
    m_comboBox1->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(m_comboBox1, &QComboBox::activated, this,
            [this](int index) { ComboBox1Change(index); });

    for (const PartControlRow& row : PART_CONTROL_ROWS) {
        const QRect readoutRect(READOUT_LEFT + captionExtra(), row.top, READOUT_WIDTH,
                                SCROLL_BAR_HEIGHT);
        const RowWidgets widgets =
            addRow(pages[row.page], row.top, row.scrollBar, row.caption,
                   QStringLiteral("StaticText%1").arg(row.scrollBar), readoutRect, row.minimum,
                   row.maximum, row.initial, row.initialText);
        m_partReadouts.push_back(widgets.readout);
        const PartControlRow* rowPtr = &row;
        connect(widgets.scrollBar, &QScrollBar::valueChanged, this,
                [this, rowPtr](int value) { partControlChange(*rowPtr, value); });
        if (row.role == PartRole::Velocity) {
            m_velocity = widgets.scrollBar;
        } else if (row.role == PartRole::Expression) {
            m_expression = widgets.scrollBar;
        }
    }

    // A right click on the first page itself restores the expression, as its caption does.
    pages[0]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pages[0], &QWidget::customContextMenuRequested, this,
            [this] { m_expression->setValue(127); });
}

void TForm3::buildEffectPages() {
    // The effect rows name the tab control's pages 2 to 4.
    const std::array<QWidget*, 3> pages{addPage(m_pageControl1, 3, QT_TR_NOOP("演奏会場の設定１")),
                                        addPage(m_pageControl1, 4, QT_TR_NOOP("演奏会場の設定２")),
                                        addPage(m_pageControl1, 5, QT_TR_NOOP("演奏会場の設定３"))};
    int rowOnPage = 0;
    int lastPage = -1;
    for (const EffectRow& row : EFFECT_ROWS) {
        rowOnPage = row.page == lastPage ? rowOnPage + 1 : 0;
        lastPage = row.page;
        const int top = FIRST_EFFECT_ROW + ROW_SPACING * rowOnPage;
        // A plain readout holds one digit (0-7); a three-digit one needs the full width.
        const bool oneDigit = row.format == ReadoutFormat::Plain;
        const QRect readoutRect =
            oneDigit
                ? QRect(ONE_DIGIT_LEFT + captionExtra(), top, ONE_DIGIT_WIDTH, SCROLL_BAR_HEIGHT)
                : QRect(READOUT_LEFT + captionExtra(), top, READOUT_WIDTH, SCROLL_BAR_HEIGHT);
        const RowWidgets widgets =
            addRow(pages.at(static_cast<std::size_t>(row.page - 2)), top, row.scrollBar,
                   row.caption, QStringLiteral("StaticText%1").arg(row.readout), readoutRect,
                   effectParameter(row).minimum, effectParameter(row).maximum,
                   effectParameter(row).initial, row.initialText);
        m_effectReadouts.push_back(widgets.readout);
        m_effectBars.push_back(widgets.scrollBar);
        const EffectRow* rowPtr = &row;
        QScrollBar* bar = widgets.scrollBar;
        connect(bar, &QScrollBar::valueChanged, this,
                [this, rowPtr, bar](int value) { effectChange(*rowPtr, *bar, value); });
    }
}

std::vector<std::vector<std::uint8_t>> TForm3::effectMessages() const {
    std::vector<std::vector<std::uint8_t>> messages;
    for (std::size_t i = 0; i < EFFECT_ROWS.size(); ++i) {
        const EffectRow& row = EFFECT_ROWS[i];
        const int value = m_effectBars[i]->value();
        if (value != effectParameter(row).initial) {
            GsDataSet message;
            const std::uint8_t data[1] = {static_cast<std::uint8_t>(value)};
            message.build(effectAddress(row), data);
            messages.emplace_back(message.data(), message.data() + message.size());
        }
    }
    return messages;
}

void TForm3::ComboBox1Change(int index) {
    m_context.port.sendShort(PROGRAM_CHANGE_CH1, static_cast<std::uint8_t>(index));
}

void TForm3::partControlChange(const PartControlRow& row, int value) {
    if (row.controller >= 0) {
        m_context.port.sendShort(CONTROL_CHANGE_CH1, static_cast<std::uint8_t>(row.controller),
                                 static_cast<std::uint8_t>(value + row.offset));
    }
    const auto index = static_cast<std::size_t>(&row - PART_CONTROL_ROWS.data());
    m_partReadouts[index]->setText(
        QString::fromStdString(formatReadout(value, ReadoutFormat::ThreeDigits)));
}

void TForm3::effectChange(const EffectRow& row, QScrollBar& bar, int value) {
    const std::uint8_t data[1] = {static_cast<std::uint8_t>(value)};
    m_effectSender.message.build(effectAddress(row), data);
    MidiPort& port = m_context.port;
    port.SendGsDataSet(m_effectSender, EFFECT_WAIT_BEFORE, EFFECT_WAIT_AFTER);
    if (port.midiResult() != MMSYSERR_NOERROR) {
        // The box is modal but the bar's auto-repeat would step on behind it, a box a step.
        endScrollBarAction(bar);
        reportGsSendError(m_context.messageBox, port.midiResult());
    }
    const auto index = static_cast<std::size_t>(&row - EFFECT_ROWS.data());
    m_effectReadouts[index]->setText(
        QString::fromStdString(formatReadout(bar.value(), row.format)));
}

}  // namespace tonvel
