/*
 * Tests the tuning window's presets, scroll bars, start-up send, retries, storage, close box and
 * text output, all through the shared application fixture. Each test sets up inputs first:
 * writeSettings and the driver's fields such as alwaysFails and longResults are set before start()
 * or before the action that sends. It then drives controls found by object name. Finally it
 * compares the text events in log, the value labels, box.texts, clipboard and readSettings() with
 * the expected values. Clearing log just before an action keeps earlier sends out of that action's
 * expectations.
 */
#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <numeric>

#include "app/main_window.h"
#include "app/spare_window.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "tuning/scale_tuning.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

// The presets as the window shows them, in button order.
struct Preset {
    const char* caption;
    // The value each of the twelve scroll bars and value labels takes after the preset's button is
    // clicked, in bar order 1 to 12.
    std::array<int, 12> cents;
};
const Preset PRESETS[] = {
    {"平均律", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"純正律", {0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12}},
    {"ピタゴラス音律", {0, 14, 4, -6, 8, -2, 12, 2, -8, 6, -4, 10}},
    {"ミーントーン音律", {0, -25, -7, 11, -14, 4, -21, -4, -28, 11, 7, -18}},
    {"キルンベルガー音律", {0, -10, -7, -6, -14, -2, -10, -4, -8, -11, -4, -12}},
    {"ベルクマイスター音律", {0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8}},
    {"ぽてろの最適音律", {0, -7, -4, -7, -9, 0, -6, -1, -11, -9, -4, -10}},
    {"アラビア音律", {-6, 45, -2, -12, -51, -8, 43, -4, 47, 0, -10, -49}},
};

// Helpers reach the tuning window's controls by object name. Buttons 1 to 8 are the presets in
// PRESETS order, and button 9 is a hidden one whose pressed state the tests read as no visible
// preset being pressed.
class TuningWindow : public AppFixture {
  protected:
    // Drops the events that start() logged, so a test's expectations see only what its own actions
    // send.
    void startAndClear() {
        start();
        log.clear();
    }
    TForm2& tuning() { return forms->form2(); }
    QAbstractButton* speedButton(int n) {
        return find<QAbstractButton>(&tuning(), QStringLiteral("SpeedButton%1").arg(n));
    }
    QScrollBar* scrollBar(int n) {
        return find<QScrollBar>(&tuning(), QStringLiteral("ScrollBar%1").arg(n));
    }
    // Label13 to Label24 show the values of scroll bars 1 to 12 in the same order, so index 2
    // belongs to ScrollBar3.
    QStringList valueLabels() {
        QStringList texts;
        for (int n = 13; n <= 24; ++n) {
            texts << find<QLabel>(&tuning(), QStringLiteral("Label%1").arg(n))->text();
        }
        return texts;
    }
    std::array<int, 12> values() {
        std::array<int, 12> v{};
        for (int i = 0; i < 12; ++i) {
            v[static_cast<std::size_t>(i)] = scrollBar(i + 1)->value();
        }
        return v;
    }
    void click(const char* name) {
        QTest::mouseClick(find<QPushButton>(&tuning(), name), Qt::LeftButton);
    }
    // Its text is compared with the count each sending test expects after its retries.
    QString label25() { return find<QLabel>(&tuning(), "Label25")->text(); }
};

// Where the window first shows partly off the screen, it comes in whole.
TEST_F(TuningWindow, APlaceBelowTheScreensEdgeIsMovedOntoTheScreen) {
    start();
    TForm2& window = forms->form2();
    const QRect screen = window.screen()->availableGeometry();
    // Puts the top-left 200 px in from the available area's bottom-right corner, so any window
    // wider or taller than that hangs off the screen.
    window.move(screen.right() - 200, screen.bottom() - 200);
    window.show();
    // Whole on the screen, or at its corner where the screen is the smaller.
    auto within = [&] {
        const QRect frame = window.frameGeometry();
        return screen.contains(frame.topLeft()) &&
               (frame.bottom() <= screen.bottom() || frame.top() == screen.top()) &&
               (frame.right() <= screen.right() || frame.left() == screen.left());
    };
    // qWaitFor polls for up to 2000 ms, since the window may reach its final place after show()
    // returns. On failure the frame's position is printed.
    ASSERT_TRUE(QTest::qWaitFor(within, 2000))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
}

// The preset captions keep room from their buttons' edges, and a scroll bar with the keyboard's
// focus shows a mark.
TEST_F(TuningWindow, PresetCaptionsKeepRoomAndAFocusedScrollBarShowsAMark) {
    start();
    TForm2& window = forms->form2();
    window.show();
    for (int b = 1; b <= 8; ++b) {
        auto* button = find<QAbstractButton>(&window, QStringLiteral("SpeedButton%1").arg(b));
        // At least 16 px of each button's width must be left beyond its caption, measured with the
        // button's own font.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 16)
            << button->text().toStdString();
    }
    window.activateWindow();
    // The window must be active before focus is moved onto one of its bars.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* bar = find<QScrollBar>(&window, "ScrollBar3");
    bar->setFocus(Qt::TabFocusReason);
    // These are the frames that exist while ScrollBar3 has focus. The second check looks at these
    // same frames after focus moves to ScrollBar4.
    const auto marks = window.findChildren<QFocusFrame*>();
    ASSERT_EQ(
        std::count_if(marks.begin(), marks.end(),
                      [&](const QFocusFrame* f) { return f->isVisible() && f->widget() == bar; }),
        1);
    find<QScrollBar>(&window, "ScrollBar4")->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(std::any_of(marks.begin(), marks.end(), [&](const QFocusFrame* f) {
        return f->isVisible() && f->widget() == bar;
    }));
}

TEST_F(TuningWindow, EachPresetSetsItsValuesThenSendsOneMessage) {
    startAndClear();
    tuning().show();
    for (int p = 0; p < 8; ++p) {
        for (int i = 1; i <= 12; ++i) {
            // Bars are zeroed before each click so every preset starts from the same values, and
            // log is cleared after the zeroing.
            scrollBar(i)->setValue(0);
        }
        log.clear();
        QAbstractButton* button = speedButton(p + 1);
        EXPECT_EQ(button->text(), QString::fromUtf8(PRESETS[p].caption));
        QTest::mouseClick(button, Qt::LeftButton);

        QStringList expectedLabels;
        for (int c : PRESETS[p].cents) {
            expectedLabels << QString::number(c);
        }
        EXPECT_EQ(valueLabels(), expectedLabels) << PRESETS[p].caption;
        // One click logs, in this order, a prepare, a 300 ms wait, the long message that
        // expectedScaleTuning builds from the preset's cents, and a 1000 ms wait.
        EXPECT_EQ(log.events,
                  (Events{"prepare 0 22/64", "wait 300",
                          "long 0 " + expectedScaleTuning(PRESETS[p].cents), "wait 1000"}))
            << PRESETS[p].caption;
        // A preset stays pressed only when its click moved no bar; any bar change presses hidden
        // button 9 instead. For example, equal temperament is all zeros, so it stays pressed,
        // while just intonation moves bars and leaves button 9 pressed.
        const bool changedNothing = p == 0;
        EXPECT_EQ(button->isChecked(), changedNothing) << PRESETS[p].caption;
        EXPECT_EQ(speedButton(9)->isChecked(), !changedNothing) << PRESETS[p].caption;
        EXPECT_FALSE(speedButton(9)->isVisible());
    }
}

TEST_F(TuningWindow, ClickingAPresetAgainChangesNothingButSendsAgainAndStaysPressed) {
    startAndClear();
    QTest::mouseClick(speedButton(2), Qt::LeftButton);
    QTest::mouseClick(speedButton(2), Qt::LeftButton);
    // The second click moves no bar, so the button stays pressed even though the message goes out
    // again.
    EXPECT_EQ(log.only("long").size(), 2u);
    EXPECT_TRUE(speedButton(2)->isChecked());
}

TEST_F(TuningWindow, DraggingAScrollBarUpdatesItsLabelReleasesThePresetAndSendsNothing) {
    startAndClear();
    QTest::mouseClick(speedButton(1), Qt::LeftButton);
    ASSERT_TRUE(speedButton(1)->isChecked());
    log.clear();
    // These actions move the bar as a user's drag would, yet they log no event.
    scrollBar(3)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    scrollBar(3)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(valueLabels()[2], QStringLiteral("2"));
    EXPECT_FALSE(speedButton(1)->isChecked());
    EXPECT_TRUE(log.events.empty());
}

TEST_F(TuningWindow, StartSendsTheStoredTuningOnceWithItsWaits) {
    // The twelve keys under [tone], c through b, hold the same cents as PRESETS[1], so the
    // expected long message is that preset's.
    writeSettings(
        "[tone]\r\nc=0\r\nc+=-8\r\nd=4\r\nd+=16\r\ne=-14\r\nf=-2\r\nf+=-10\r\n"
        "g=2\r\ng+=14\r\na=-16\r\na+=14\r\nb=-12\r\n");
    start();
    // Only the last four events are compared. At start the wait comes before the prepare and the
    // final wait is 800 ms, unlike after a preset click.
    const Events tail(log.events.end() - 4, log.events.end());
    EXPECT_EQ(tail, (Events{"wait 300", "prepare 0 22/64",
                            "long 0 " + expectedScaleTuning(PRESETS[1].cents), "wait 800"}));
    EXPECT_EQ(log.only("long").size(), 2u) << "the GS reset and the tuning";
    EXPECT_EQ(label25(), QStringLiteral("0"));
    // Stored values equal to a preset's cents still leave hidden button 9 pressed rather than the
    // preset.
    EXPECT_TRUE(speedButton(9)->isChecked());
}

TEST_F(TuningWindow, AStoredValueOutOfRangeIsClampedButKeptInTheFileUntilStored) {
    // c maps to bar 1, d to bar 3 and e to bar 5. Values beyond the bars' range of -64 to 63 are
    // clamped, and text that is no number reads as 0.
    writeSettings("[tone]\r\nc=100\r\nd=junk\r\ne=-200\r\n");
    startAndClear();
    EXPECT_EQ(scrollBar(1)->value(), 63);
    EXPECT_EQ(scrollBar(3)->value(), 0);
    EXPECT_EQ(scrollBar(5)->value(), -64);
    closeMain();
    // Closing without Apply or OK leaves the file's original out-of-range text in place.
    EXPECT_NE(readSettings().find("c=100\r\n"), std::string::npos);
}

TEST_F(TuningWindow, StartWithEveryAttemptFailingWaits5100msAndCounts5) {
    // Set before start(), so the start-up send meets the failures.
    driver.alwaysFails[0] = 2;
    start();
    // Events are looked at from the first 100 ms wait onward.
    const auto from = std::find(log.events.begin(), log.events.end(), "wait 100");
    ASSERT_NE(from, log.events.end());
    int waited = 0;
    // Adds up N from every "wait N" after that point, and the total must be 5100 ms.
    for (auto it = from + 1; it != log.events.end(); ++it) {
        if (it->rfind("wait ", 0) == 0) {
            waited += std::stoi(it->substr(5));
        }
    }
    EXPECT_EQ(waited, 5100);
    EXPECT_EQ(std::count_if(from, log.events.end(),
                            [](const std::string& e) { return e.rfind("long", 0) == 0; }),
              5);
    EXPECT_EQ(label25(), QStringLiteral("5"));
    EXPECT_EQ(box.texts.size(), 1) << "only the open failure has a box";
}

TEST_F(TuningWindow, ApplyStoresAllTwelveInOrderAlsoAfterAFailedSend) {
    startAndClear();
    QTest::mouseClick(speedButton(8), Qt::LeftButton);
    // The first long send returns an invalid-handle error, which Apply reports in a box as error3.
    // That box is also the last event logged.
    driver.longResults = {MMSYSERR_INVALHANDLE};
    log.clear();
    click("Button2");
    EXPECT_EQ(box.texts, QStringList{QStringLiteral("error3")});
    EXPECT_EQ(log.events.back(), "box error3");
    // Apply writes all twelve keys, c through b in bar order, with preset 8's cents, even though
    // the send failed.
    EXPECT_EQ(readSettings(),
              "[tone]\r\nc=-6\r\nc+=45\r\nd=-2\r\nd+=-12\r\ne=-51\r\nf=-8\r\nf+=43\r\ng=-4\r\n"
              "g+=47\r\na=0\r\na+=-10\r\nb=-49\r\n\r\n");
    EXPECT_TRUE(speedButton(9)->isChecked()) << "Apply leaves the preset buttons alone";
}

TEST_F(TuningWindow, OkSendsWithRetriesStoresAndHides) {
    startAndClear();
    tuning().show();
    scrollBar(10)->setValue(-16);
    // The first long send answers not-ready, so OK sends once more. The result is two long events,
    // a count of 1 in Label25, and no box.
    driver.longResults = {MIDIERR_NOTREADY};
    log.clear();
    click("Button1");
    EXPECT_EQ(log.events[0], "prepare 0 22/64");
    EXPECT_EQ(log.events[1], "wait 300");
    EXPECT_EQ(log.events.back(), "wait 800");
    EXPECT_EQ(log.only("long").size(), 2u);
    EXPECT_EQ(label25(), QStringLiteral("1"));
    EXPECT_FALSE(tuning().isVisible());
    // Bar 10 is key a, so its -16 appears in the stored file.
    EXPECT_NE(readSettings().find("a=-16\r\n"), std::string::npos);
    EXPECT_TRUE(box.texts.isEmpty());
}

TEST_F(TuningWindow, TheCloseBoxPutsTheStoredValuesBackAndSendsNothing) {
    writeSettings("[tone]\r\ng=5\r\n");
    startAndClear();
    tuning().show();
    QTest::mouseClick(speedButton(4), Qt::LeftButton);
    log.clear();
    // Closing by the close box rather than OK discards preset 4's values. The bars return to the
    // file's values: g=5 on bar 8 and zero elsewhere.
    tuning().close();
    EXPECT_FALSE(tuning().isVisible());
    EXPECT_EQ(values(), (std::array<int, 12>{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(valueLabels()[7], QStringLiteral("5"));
    EXPECT_TRUE(log.events.empty());
}

struct TextLine {
    // One case of the text output: the index into PRESETS of the preset to click, the text typed
    // into ComboBox1, and the line expected.
    int preset;
    const char* typed;
    const char* line;
};

TEST_F(TuningWindow, TheTextOutputPutsTheLineOnTheClipboard) {
    startAndClear();
    const TextLine cases[] = {
        {0, "A", "*DATA \"41,10,42,12(40,11,40,40,40,40,40,40,40,40,40,40,40,40,40)\""},
        {1, "Z", "*DATA \"41,10,42,12(40,10,40,40,38,44,50,32,3E,36,42,4E,30,4E,34)\""},
        {7, "j", "*DATA \"41,10,42,12(40,1A,40,3A,6D,3E,34,0D,38,6B,3C,6F,40,36,0F)\""},
        // A text that names no entry goes back to the entry chosen last (J).
        {7, "xyz", "*DATA \"41,10,42,12(40,1A,40,3A,6D,3E,34,0D,38,6B,3C,6F,40,36,0F)\""},
    };
    auto* combo = find<QComboBox>(&tuning(), "ComboBox1");
    for (const auto& c : cases) {
        QTest::mouseClick(speedButton(c.preset + 1), Qt::LeftButton);
        combo->setEditText(QString::fromUtf8(c.typed));
        log.clear();
        click("Button3");
        // The clipboard gets the line ending in CR LF, while Memo1 of the fourth form gets it
        // without; no MIDI event is logged.
        EXPECT_EQ(clipboard.text, QString::fromUtf8(c.line) + QStringLiteral("\r\n")) << c.typed;
        EXPECT_EQ(forms->form4().Memo1()->toPlainText(), QString::fromUtf8(c.line));
        EXPECT_TRUE(log.events.empty());
    }
    // The lowercase j chose entry J, and after the unknown text the combo shows J again.
    EXPECT_EQ(combo->currentText(), QStringLiteral("J"));
}

}  // namespace
}  // namespace tonvel::test
