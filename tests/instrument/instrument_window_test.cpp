/*
 * Tests the instrument window (form3) by driving its scroll bars, caption labels, program list and
 * pages, and comparing the fake driver's event log and the readout labels against expected values.
 * Each `Row` records a bar's expected range, initial value and what a move must send; `sent` turns
 * a row and a value into the expected log lines, and `checkRow` checks one row end to end. `SetUp`
 * starts the app, shows form3 and clears the log, so only the traffic a test causes is compared.
 * `FailingInstrumentWindow` makes the driver's device 0 fail before startup, so error boxes and
 * auto-repeat can be checked.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "instrument/instrument_window.h"
#include "keyboard/piano_keyboard.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "support/platform_keys.h"
#include "ui/click_label.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

// The rows as the window must carry them: scroll bar, caption label, readout, range, initial
// value, and what a move sends: a control change (number, offset) or a data set at 40 01 xx.
struct Row {
    // Number of the scroll bar, caption label and readout, matched against the objectName suffixes
    // "ScrollBar", "Label" and "StaticText"; they do not always match each other.
    int scrollBar;
    int label;
    int readout;
    int minimum;
    int maximum;
    int initial;
    int controller;  // -1: none
    // Added to the bar's value before it is sent: 64 moves the range -64..63 to 0..127.
    int offset;
    int address;  // -1: not a data set
    // True when the readout pads to three digits.
    bool threeDigits;
};

const Row PART_ROWS[] = {
    {1, 2, 1, 0, 127, 100, -1, 0, -1, true},    {2, 3, 2, 0, 127, 40, 91, 0, -1, true},
    {3, 4, 3, 0, 127, 0, 93, 0, -1, true},      {4, 5, 4, 0, 127, 0, 94, 0, -1, true},
    {5, 6, 5, -64, 63, 0, 10, 64, -1, true},    {6, 7, 6, 0, 127, 127, 11, 0, -1, true},
    {7, 8, 7, -64, 63, 0, 71, 64, -1, true},    {8, 9, 8, -64, 63, 0, 74, 64, -1, true},
    {9, 10, 9, -64, 63, 0, 72, 64, -1, true},   {10, 11, 10, -64, 63, 0, 73, 64, -1, true},
    {11, 12, 11, -64, 63, 0, 75, 64, -1, true}, {12, 13, 12, -64, 63, 0, 76, 64, -1, true},
    {13, 14, 13, -64, 63, 0, 77, 64, -1, true}, {14, 15, 14, -64, 63, 0, 78, 64, -1, true},
};

// Effect rows: every one is a data set, with its readout often numbered out of order (bar 21 reads
// into StaticText15, bar 29 into StaticText17).
const Row EFFECT_ROWS_EXPECTED[] = {
    {15, 16, 16, 0, 7, 4, -1, 0, 0x31, false},    {16, 17, 18, 0, 7, 0, -1, 0, 0x32, false},
    {17, 18, 19, 0, 127, 64, -1, 0, 0x33, true},  {18, 19, 20, 0, 127, 64, -1, 0, 0x34, true},
    {19, 20, 21, 0, 127, 0, -1, 0, 0x35, true},   {20, 21, 22, 0, 127, 0, -1, 0, 0x37, true},
    {21, 22, 15, 0, 7, 0, -1, 0, 0x39, false},    {22, 23, 23, 0, 127, 64, -1, 0, 0x3A, true},
    {23, 24, 24, 0, 127, 8, -1, 0, 0x3B, true},   {24, 25, 25, 0, 127, 80, -1, 0, 0x3C, true},
    {25, 26, 26, 0, 127, 3, -1, 0, 0x3D, true},   {26, 27, 27, 0, 127, 19, -1, 0, 0x3E, true},
    {27, 28, 28, 0, 127, 0, -1, 0, 0x3F, true},   {28, 29, 29, 0, 127, 0, -1, 0, 0x40, true},
    {29, 30, 17, 0, 7, 0, -1, 0, 0x51, true},     {30, 31, 30, 1, 115, 97, -1, 0, 0x52, true},
    {31, 32, 31, 1, 120, 1, -1, 0, 0x53, true},   {32, 33, 32, 1, 120, 1, -1, 0, 0x54, true},
    {33, 34, 33, 0, 127, 127, -1, 0, 0x55, true}, {34, 35, 34, 0, 127, 0, -1, 0, 0x56, true},
    {35, 36, 35, 0, 127, 0, -1, 0, 0x57, true},   {36, 37, 36, 0, 127, 64, -1, 0, 0x58, true},
    {37, 38, 37, 0, 127, 80, -1, 0, 0x59, true},  {38, 39, 38, 0, 127, 0, -1, 0, 0x5A, true},
};

// Pads the magnitude, not the sign: -64 with three digits gives "064", then "-064"; 3 without
// padding gives "3".
std::string readoutText(int v, bool threeDigits) {
    std::string digits = std::to_string(std::abs(v));
    if (threeDigits) {
        digits.insert(0, digits.size() < 3 ? 3 - digits.size() : 0, '0');
    }
    return (v < 0 ? "-" : "") + digits;
}

// What a row sends for a position, computed from the row's rule.
Events sent(const Row& row, int v) {
    // A data set is framed by a "prepare" line and two waits, 30 before and 10 after the long
    // message.
    if (row.address >= 0) {
        return {"prepare 0 11/64", "wait 30",
                "long 0 " + gsDataSetText({0x40, 0x01, static_cast<std::uint8_t>(row.address),
                                           static_cast<std::uint8_t>(v)}),
                "wait 10"};
    }
    // A row with no controller and no address sends nothing; its value is only kept.
    if (row.controller < 0) {
        return {};
    }
    // Channel-1 control change: bar 7 at 1 with controller 71 and offset 64 gives B0 47 41.
    const std::uint8_t bytes[3] = {0xB0, static_cast<std::uint8_t>(row.controller),
                                   static_cast<std::uint8_t>(v + row.offset)};
    return {"short 0 " + hexBytes(bytes, 3)};
}

class InstrumentWindow : public AppFixture {
  protected:
    // The log is cleared after showing the window, so startup messages are not compared.
    void SetUp() override {
        start();
        forms->form3().show();
        log.clear();
    }
    QWidget* form3() { return &forms->form3(); }
    QScrollBar* bar(int n) {
        return find<QScrollBar>(form3(), QStringLiteral("ScrollBar%1").arg(n));
    }
    QLabel* readout(int n) { return find<QLabel>(form3(), QStringLiteral("StaticText%1").arg(n)); }
    QLabel* label(int n) { return find<QLabel>(form3(), QStringLiteral("Label%1").arg(n)); }
    QComboBox* programs() { return find<QComboBox>(form3(), "ComboBox1"); }
    // Makes current the tab whose page holds the control.
    void showPageOf(QWidget* control) {
        auto* tabs = find<QTabWidget>(form3(), "PageControl1");
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(control)) {
                tabs->setCurrentIndex(i);
            }
        }
    }

    // Checks a row's range, its steps of 1, then three moves and finally a click on its caption.
    void checkRow(const Row& row) {
        const std::string name = "ScrollBar" + std::to_string(row.scrollBar);
        QScrollBar* b = bar(row.scrollBar);
        showPageOf(b);
        EXPECT_EQ(b->minimum(), row.minimum) << name;
        EXPECT_EQ(b->maximum(), row.maximum) << name;
        EXPECT_EQ(b->value(), row.initial) << name;
        EXPECT_EQ(b->singleStep(), 1);
        EXPECT_EQ(b->pageStep(), 1);
        // Each value differs from the one before; the last differs from the initial value.
        const int first = row.initial != row.maximum ? row.maximum : row.minimum;
        const int second = first == row.maximum ? row.minimum : row.maximum;
        const int third = row.initial < row.maximum ? row.initial + 1 : row.initial - 1;
        for (int v : {first, second, third}) {
            log.clear();
            b->setValue(v);
            EXPECT_EQ(log.events, sent(row, v)) << name << " at " << v;
            EXPECT_EQ(readout(row.readout)->text().toStdString(), readoutText(v, row.threeDigits))
                << name;
            log.clear();
            // A second setValue with the same value emits no change, so any log entry here would
            // be a duplicate send.
            b->setValue(v);
            EXPECT_TRUE(log.events.empty()) << name << ": the same value again sends nothing";
        }
        log.clear();
        // A click on the caption resets the bar to its initial value and sends it once; a second
        // click finds nothing to change.
        QTest::mouseClick(label(row.label), Qt::LeftButton);
        EXPECT_EQ(b->value(), row.initial) << name;
        EXPECT_EQ(log.events, sent(row, row.initial)) << name;
        log.clear();
        QTest::mouseClick(label(row.label), Qt::LeftButton);
        EXPECT_TRUE(log.events.empty()) << name << ": a click at the initial value sends nothing";
    }
};

// Every caption shows whole at the window's font, clear of the page's left edge: the longest
// English ones on two lines.
TEST_F(InstrumentWindow, EveryCaptionShowsWholeAtTheWindowsFont) {
    // A label that wraps must start right of x=0 and be tall enough for its wrapped height; a
    // label that does not wrap must be wide enough for its text on one line.
    for (const ClickLabel* label : form3()->findChildren<ClickLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->font().pixelSize(), form3()->font().pixelSize());
        EXPECT_GE(label->x(), 0);
        if (label->wordWrap()) {
            EXPECT_GT(label->x(), 0);
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        } else {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        }
    }
}

TEST_F(InstrumentWindow, EveryPartControlSendsItsControlChangeAndShowsItsReadout) {
    for (const Row& row : PART_ROWS) {
        checkRow(row);
    }
}

TEST_F(InstrumentWindow, EveryEffectControlSendsItsDataSetWithItsWaits) {
    for (const Row& row : EFFECT_ROWS_EXPECTED) {
        checkRow(row);
    }
}

TEST_F(InstrumentWindow, InitialReadoutsAndTheEdgesOfTheFormats) {
    // Before any move these readouts show "00" and "0", which differs from the format used after a
    // move ("001", "003").
    EXPECT_EQ(readout(7)->text(), QStringLiteral("00"));
    EXPECT_EQ(readout(17)->text(), QStringLiteral("0")) << "Delay Pre-LPF starts as 0";
    EXPECT_EQ(readout(30)->text(), QStringLiteral("097"));
    bar(7)->setValue(1);
    EXPECT_EQ(log.events, (Events{"short 0 B0 47 41"}));
    EXPECT_EQ(readout(7)->text(), QStringLiteral("001"));
    bar(5)->setValue(-64);
    EXPECT_EQ(readout(5)->text(), QStringLiteral("-064"));
    bar(29)->setValue(3);
    EXPECT_EQ(readout(17)->text(), QStringLiteral("003"));
    bar(21)->setValue(3);
    EXPECT_EQ(readout(15)->text(), QStringLiteral("3"));
    log.clear();
    bar(30)->setValue(109);
    // 40+01+52+6D is 0x100, a multiple of 128, so the GS checksum byte is 00.
    EXPECT_EQ(log.only("long"), (Events{"long 0 F0 41 10 42 12 40 01 52 6D 00 F7"}));
}

TEST_F(InstrumentWindow, TheProgramListSendsProgramChangesAndIgnoresTyping) {
    QComboBox* list = programs();
    ASSERT_EQ(list->count(), 128);
    EXPECT_EQ(list->currentText(), QStringLiteral("piano 1"));
    EXPECT_EQ(list->itemText(25), QStringLiteral("Steel Gt,"));
    EXPECT_EQ(list->itemText(31), QStringLiteral("Gt.Hermonix"));
    EXPECT_EQ(list->itemText(88), QStringLiteral("Fantasla"));
    list->setFocus();
    // Typing into the closed list must neither move its selection nor send anything.
    QTest::keyClicks(list, "Gun");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(log.events.empty());
    list->setCurrentIndex(127);
    // Only `activated` sends: each one gives one program change, C0 then the index, padded with
    // 00.
    emit list->activated(127);
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_EQ(log.events, (Events{"short 0 C0 7F 00", "short 0 C0 00 00"}));
    EXPECT_EQ(list->itemText(127), QStringLiteral("Gun Shot"));
}

TEST_F(InstrumentWindow, ARightClickOnTheFirstPageRestoresTheExpression) {
    QWidget* page = find<QWidget>(form3(), "TabSheet1");
    bar(6)->setValue(90);
    log.clear();
    // A context-menu event at (300, 330) on the first page resets the expression bar (controller
    // 11, 0B) to 127.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(300, 330),
                            page->mapToGlobal(QPoint(300, 330)));
    QApplication::sendEvent(page, &event);
    EXPECT_EQ(bar(6)->value(), 127);
    EXPECT_EQ(log.events, (Events{"short 0 B0 0B 7F"}));
    log.clear();
    // The bar is already at 127, so the second event sends nothing.
    QApplication::sendEvent(page, &event);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(InstrumentWindow, TheVelocityReachesTheNextNoteOnAndSendsNothingItself) {
    // The velocity bar sends nothing; its value shows up as the third byte of the next note-on, 00
    // here.
    bar(1)->setValue(0);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(readout(1)->text(), QStringLiteral("000"));
    forms->form3().hide();
    TForm1& main = forms->form1();
    const QPoint key = main.keyboard().mapTo(&main, PianoKeyboard::shapeRect(19).center());
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, key);
    EXPECT_EQ(log.only("short").front(), "short 0 90 3C 00");
}

TEST_F(InstrumentWindow, WithNoOpenDeviceEachEffectChangeShowsError3AndItsReadoutFollows) {
    // The forms are rebuilt after the driver is set to fail, so the window starts with no open
    // device.
    forms.reset();
    driver.alwaysFails[0] = 2;
    start();
    box.texts.clear();
    log.clear();
    bar(17)->setValue(65);
    bar(17)->setValue(66);
    // Each failing data set shows its own "error3" box, while its waits are still logged and the
    // readout still moves.
    EXPECT_EQ(box.texts, (QStringList{QStringLiteral("error3"), QStringLiteral("error3")}));
    EXPECT_EQ(log.only("wait"), (Events{"wait 30", "wait 10", "wait 30", "wait 10"}));
    EXPECT_EQ(readout(19)->text(), QStringLiteral("066"));
    bar(2)->setValue(5);
    EXPECT_EQ(box.texts.size(), 2) << "control changes report nothing";
}

class FailingInstrumentWindow : public InstrumentWindow {
  protected:
    // The failure is set before the base `SetUp` so that startup already sees it. `readFor` keeps
    // each box open for 1200 ms, longer than the 700 ms hold below.
    void SetUp() override {
        driver.alwaysFails[0] = 2;
        InstrumentWindow::SetUp();
        box.texts.clear();
        box.readFor = std::chrono::milliseconds(1200);
    }
    /// The right arrow of a horizontal bar.
    static QPoint rightArrow(QScrollBar* b) { return {b->width() - 4, b->height() / 2}; }
};

TEST_F(FailingInstrumentWindow, APressOnAnArrowGivesOneBoxAndTheBarStopsBehindIt) {
    QScrollBar* b = bar(17);
    showPageOf(b);
    // The user presses the arrow, reads the box while still holding the button, then lets go:
    // the bar's auto-repeat (Qt's own timer) runs all the while.
    QTest::mousePress(b, Qt::LeftButton, {}, rightArrow(b));
    QTest::qWait(700);
    QTest::mouseRelease(b, Qt::LeftButton, {}, rightArrow(b));
    EXPECT_EQ(box.texts, QStringList{QStringLiteral("error3")});
    // One step from 64 to 65; the box stops the auto-repeat even though the button stays held.
    EXPECT_EQ(b->value(), 65);
    EXPECT_EQ(readout(19)->text(), QStringLiteral("065"));
    QTest::qWait(700);
    EXPECT_EQ(b->value(), 65) << "nothing steps on after the box";
    QTest::mouseClick(b, Qt::LeftButton, {}, rightArrow(b));
    EXPECT_EQ(box.texts.size(), 2) << "the next click is the next action, with its own box";
    EXPECT_EQ(b->value(), 66);
    EXPECT_EQ(readout(19)->text(), QStringLiteral("066"));
}

TEST_F(InstrumentWindow, TypingIntoTheOpenInstrumentListPicksNothing) {
    QComboBox* list = programs();
    list->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Keys are sent to the open popup's window, so V, I, O and Return go to the list's popup, not
    // to the combo box.
    platformType(popup->windowHandle(), {'V', 'I', 'O', Qt::Key_Return});
    EXPECT_EQ(list->currentIndex(), 0);
    for (const std::string& e : log.events) {
        // Return may re-pick index 0, which sends program 0 again; nothing else is allowed.
        EXPECT_EQ(e, "short 0 C0 00 00") << "at most the instrument in use, picked again";
    }
}

TEST_F(InstrumentWindow, EveryReadoutShowsItsWholeValue) {
    for (const Row& row : EFFECT_ROWS_EXPECTED) {
        QScrollBar* b = bar(row.scrollBar);
        showPageOf(b);
        // At its maximum each readout shows its widest text, which must fit in the label.
        b->setValue(row.maximum);
        QLabel* r = readout(row.readout);
        EXPECT_GE(r->contentsRect().width(), r->fontMetrics().horizontalAdvance(r->text()))
            << "StaticText" << row.readout << " cuts " << r->text().toStdString();
    }
}

TEST_F(InstrumentWindow, TabReachesTheScrollBarsAndTheirKeysSendWhatAClickWould) {
    QScrollBar* b = bar(17);
    showPageOf(b);
    form3()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form3()));
    find<QTabWidget>(form3(), "PageControl1")->setFocus();
    QWidget* start = QApplication::focusWidget();
    int tabs = 0;
    // At most 40 Tabs; coming back to the starting widget means the bar is not in the tab chain.
    while (QApplication::focusWidget() != b && tabs++ < 40) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), start) << "Tab went round without the bar";
    }
    ASSERT_EQ(QApplication::focusWidget(), b);
    // Row 2 is bar 17, range 0..127, initial 64.
    const Row& row = EFFECT_ROWS_EXPECTED[2];
    log.clear();
    QWindow* window = form3()->windowHandle();
    platformType(window, {Qt::Key_Right});
    EXPECT_EQ(log.events, sent(row, 65));
    // With pageStep 1, Left goes back to 64, and PageUp and PageDown cancel each other, so the
    // value ends at 64.
    platformType(window, {Qt::Key_Left, Qt::Key_PageUp, Qt::Key_PageDown});
    EXPECT_EQ(b->value(), 64);
    log.clear();
    platformType(window, {Qt::Key_End});
    EXPECT_EQ(log.events, sent(row, 127));
    log.clear();
    platformType(window, {Qt::Key_Home});
    EXPECT_EQ(log.events, sent(row, 0));
    EXPECT_EQ(readout(19)->text(), QStringLiteral("000"));
}

}  // namespace
}  // namespace tonvel::test
