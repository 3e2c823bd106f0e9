// The MIDI input as a player uses it: chosen in its window, kept in the settings, played on the
// output in use with the keys lit, and never leaving a note sounding.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "keyboard/key_table.h"
#include "keyboard/piano_keyboard.h"
#include "midi_in/midi_input_window.h"
#include "support/app_fixture.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

class MidiInput : public AppFixture {
  protected:
    void openWindow() {
        auto* n1 = forms->form1().menuBar()->findChild<QMenu*>("N1");
        for (QAction* item : n1->actions()) {
            if (item->objectName() == QStringLiteral("N5")) {
                item->trigger();
            }
        }
        ASSERT_TRUE(window().isVisible());
    }
    MidiInputWindow& window() { return forms->midiInputWindow(); }
    QComboBox* inputBox() { return find<QComboBox>(&window(), "InputBox"); }
    /// Chooses an entry with the keyboard, as a user would.
    void choose(int index) {
        inputBox()->setFocus();
        while (inputBox()->currentIndex() != index) {
            QTest::keyClick(inputBox(),
                            inputBox()->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
    }
    /// Waits until the thru has sent as many short messages.
    bool shortsArrive(std::size_t count) {
        return QTest::qWaitFor([&] {
            const std::lock_guard lock(log.mutex);
            return std::count_if(log.events.begin(), log.events.end(), [](const std::string& e) {
                       return e.rfind("short", 0) == 0;
                   }) >= static_cast<long>(count);
        });
    }
    /// A lit key shows red, as a clicked one does.
    bool lit(int note) {
        return forms->form1().keyboard().keyColour(*keyForNote(note)) == QColor(255, 0, 0);
    }
};

TEST_F(MidiInput, AChosenInputPlaysOnChannelOneLightsItsKeysAndIsKept) {
    start();
    openWindow();
    QStringList entries;
    for (int i = 0; i < inputBox()->count(); ++i) {
        entries << inputBox()->itemText(i);
    }
    EXPECT_EQ(entries, (QStringList{"なし", "Keyboard A", "Keyboard B"}));
    EXPECT_EQ(inputBox()->currentIndex(), 0);

    choose(1);
    EXPECT_EQ(inputs.opened, "Keyboard A");
    EXPECT_NE(readSettings().find("[midi_in]\r\nport=Keyboard A\r\n"), std::string::npos);

    log.clear();
    inputs.play({0x92, 0x3C, 0x64});
    ASSERT_TRUE(shortsArrive(1));
    EXPECT_EQ(log.only("short"), (Events{"short 0 90 3C 64"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(0x3C); }));
    inputs.play({0x92, 0x3C, 0x00});
    ASSERT_TRUE(shortsArrive(2));
    EXPECT_EQ(log.only("short").back(), "short 0 90 3C 00");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lit(0x3C); }));

    choose(0);
    EXPECT_EQ(inputs.opened, "");
    EXPECT_NE(readSettings().find("[midi_in]\r\nport=\r\n"), std::string::npos);
}

TEST_F(MidiInput, ChangingTheOutputOrTheInputOrClosingEndsItsNotesWhereTheySound) {
    writeSettings("[midi_in]\r\nport=Keyboard B\r\n");
    start();
    EXPECT_EQ(inputs.opened, "Keyboard B") << "the stored input opens at start";
    log.clear();
    inputs.play({0x90, 0x3C, 0x64});
    ASSERT_TRUE(shortsArrive(1));

    // Another output: the note ends on the old one before it closes.
    QTest::keyPress(forms->form1().windowHandle(), Qt::Key_Down);
    const Events afterSwitch = log.events;
    const auto noteOff = std::find(afterSwitch.begin(), afterSwitch.end(), "short 0 80 3C 40");
    const auto closed = std::find(afterSwitch.begin(), afterSwitch.end(), "close 0");
    ASSERT_NE(noteOff, afterSwitch.end());
    EXPECT_LT(noteOff - afterSwitch.begin(), closed - afterSwitch.begin());

    // Another input: what the first one held ends.
    inputs.play({0x90, 0x40, 0x64});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.only("short").back() == "short 1 90 40 64"; }));
    openWindow();
    choose(1);
    EXPECT_EQ(log.only("short").back(), "short 1 80 40 40");

    // A lost input: the same.
    inputs.play({0x90, 0x41, 0x64});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.only("short").back() == "short 1 90 41 64"; }));
    inputs.lose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.only("short").back() == "short 1 80 41 40"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lit(0x41); }));

    // The close: before the device closes.
    inputs.play({0x90, 0x42, 0x64});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.only("short").back() == "short 1 90 42 64"; }));
    log.clear();
    closeMain();
    EXPECT_EQ(log.events.front(), "short 1 80 42 40");
    EXPECT_EQ(inputs.opened, "");
}

TEST_F(MidiInput, AMissingStoredInputIsPassedOverAndOneThatFailsIsReported) {
    writeSettings("[midi_in]\r\nport=Gone Keyboard\r\n");
    start();
    EXPECT_EQ(inputs.opened, "");
    EXPECT_TRUE(box.texts.isEmpty());

    inputs.failing = {"Keyboard A"};
    openWindow();
    inputBox()->setFocus();
    QTest::keyClick(inputBox(), Qt::Key_Down);
    EXPECT_EQ(box.texts, QStringList{"MIDI 入力 Keyboard A を開けません"});
    EXPECT_EQ(inputBox()->currentIndex(), 0);
    EXPECT_NE(readSettings().find("port=Gone Keyboard"), std::string::npos)
        << "the stored choice stays until another is made";
}

// The window takes the keys of a dialog: Return presses the focused button, Escape closes it.
TEST_F(MidiInput, ReturnPressesTheFocusedButtonAndEscapeCloses) {
    start();
    openWindow();
    auto* refresh = find<QPushButton>(&window(), "RefreshButton");
    inputs.names.push_back("Keyboard C");
    refresh->setFocus();
    QTest::keyClick(refresh, Qt::Key_Return);
    EXPECT_EQ(inputBox()->count(), static_cast<int>(inputs.names.size()) + 1) << "listed again";
    QTest::keyClick(inputBox(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
    openWindow();
    auto* close = find<QPushButton>(&window(), "CloseButton");
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
}  // namespace tonvel::test
