/*
 * Drives the main window's device list with keys and the mouse while the fixture's driver logs
 * each MIDI call as text. The tests check the order of calls when the device changes, the retries
 * and message box after a failed open, and how a held note is released. They also check which
 * inputs switch at all, and that picking a device again after a failure tries it again.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "keyboard/piano_keyboard.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "support/platform_keys.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

class DeviceSwitch : public AppFixture {
  protected:
    void SetUp() override {
        // Three devices; the log is cleared after start so that each test compares only the calls
        // of its own actions.
        driver.devices = {"Synth A", "Synth B", "Synth C"};
        start();
        log.clear();
    }
    QComboBox* combo() { return find<QComboBox>(&forms->form1(), "ComboBox1"); }
    QWindow* window() { return forms->form1().windowHandle(); }

    /// Opens the list as a click on it does; the open list is a window of its own.
    QWidget* openList() {
        combo()->showPopup();
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_NE(popup, nullptr);
        // The list ignores a release that comes as quickly as the second half of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        return popup;
    }
    void clickEntry(int entry) {
        QAbstractItemView* view = combo()->view();
        // The entry is clicked at the middle of its row in the list's viewport, with a move first
        // as a real pointer would make.
        const QPoint at = view->visualRect(view->model()->index(entry, 0)).center();
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(DeviceSwitch, SilencesTheOldDeviceThenOpensResetsAndWaitsInOrder) {
    QTest::keyPress(window(), Qt::Key_Down);
    EXPECT_EQ(combo()->currentIndex(), 1);
    // The old device gets its message and is closed before the new one is opened. The reset, the
    // prepare and the long GS reset message follow, then a wait of 200.
    EXPECT_EQ(log.events, (Events{"short 0 B9 78 00", "close 0", "open 1 = 0", "reset 1",
                                  "prepare 1 11/64", "long 1 " + GS_RESET_TEXT, "wait 200"}));
}

TEST_F(DeviceSwitch, PagingAndEndKeysAreUserPicksToo) {
    QTest::keyPress(window(), Qt::Key_End);
    EXPECT_EQ(combo()->currentIndex(), 2);
    QTest::keyPress(window(), Qt::Key_Home);
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_EQ(log.only("open"), (Events{"open 2 = 0", "open 0 = 0"}));
}

TEST_F(DeviceSwitch, AFailedOpenIsReportedAndTheSwitchGoesOnWithThePickedDevice) {
    driver.alwaysFails[1] = 4;
    QTest::keyPress(window(), Qt::Key_Down);
    Events expected{"short 0 B9 78 00", "close 0", "open 1 = 4"};
    // The open gives 4 every time: after the first try come five retries, each a close and a wait
    // of 500. A message box follows, and the rest of the switch goes on against "-".
    for (int retry = 0; retry < 5; ++retry) {
        expected.insert(expected.end(), {"close -", "wait 500", "open 1 = 4"});
    }
    expected.insert(expected.end(),
                    {"box ＭＩＤＩデバイスが開けません", "reset -", "prepare - 11/64",
                     "long - " + GS_RESET_TEXT + " = 5", "wait 200"});
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(forms->form1().port().midiResult(), 4u);
    EXPECT_EQ(combo()->currentText(), QStringLiteral("Synth B"));
    closeMain();
    // Even after the failed open, the settings written at close keep the picked device's number
    // and name.
    EXPECT_NE(readSettings().find("dev_num=1\r\ngakki=Synth B\r\n"), std::string::npos);
}

TEST_F(DeviceSwitch, AHeldNoteIsReleasedOnTheNewDevice) {
    PianoKeyboard& keys = forms->form1().keyboard();
    const QPoint c4 = keys.mapTo(&forms->form1(), PianoKeyboard::shapeRect(19).center());
    QTest::mousePress(window(), Qt::LeftButton, {}, c4);
    QTest::keyPress(window(), Qt::Key_Down);
    // The key is pressed on device 0 and released after the switch, so the release goes as a
    // note-off to device 1.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, c4);
    EXPECT_EQ(log.only("short"),
              (Events{"short 0 90 3C 64", "short 0 B9 78 00", "short 1 80 3C 7F"}));
}

TEST_F(DeviceSwitch, TypedCharactersNeitherPickNorOpenTheList) {
    for (const char* text : {"x", " ", "B", "s"}) {
        // Keys sent to the closed list neither change the pick nor open anything, so the log stays
        // without an open.
        QTest::keyClick(combo(), text[0]);
    }
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_TRUE(log.only("open").empty());
    EXPECT_FALSE(combo()->view()->isVisible());
}

TEST_F(DeviceSwitch, TypingIntoTheOpenListPicksNothingAndItsLettersPlay) {
    QWidget* popup = openList();
    // "Synth B" by its first letters, then Return, as a user would try it.
    platformType(popup->windowHandle(), {'S', 'Y', 'N', Qt::Key_Return});
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_EQ(log.events, (Events{"short 0 90 3E 64", "short 0 80 3E 7F", "short 0 80 3E 7F",
                                  "short 0 90 44 64", "short 0 80 44 7F", "short 0 80 44 7F",
                                  "short 0 80 44 7F"}))
        << "S and Y play their notes; N only ends the last; nothing switches";
}

TEST_F(DeviceSwitch, PickingTheEntryInUseChangesNothingAndAnotherOneSwitches) {
    // Picking the entry already in use only closes the list and logs no call at all.
    openList();
    clickEntry(0);
    EXPECT_FALSE(combo()->view()->isVisible());
    EXPECT_TRUE(log.events.empty()) << "no All Sound Off, no reset of the module";
    openList();
    clickEntry(2);
    EXPECT_EQ(combo()->currentIndex(), 2);
    EXPECT_EQ(log.only("open"), (Events{"open 2 = 0"}));
}

TEST_F(DeviceSwitch, ADeviceThatFailedToOpenIsTriedAgainWhenPickedAgain) {
    // Six failing results cover the first open and its five retries, giving one message box. The
    // next pick of device 1 then opens with 0 and adds no box.
    driver.openResults[1] = {4, 4, 4, 4, 4, 4};
    QTest::keyPress(window(), Qt::Key_Down);
    ASSERT_EQ(box.texts.size(), 1);
    log.clear();
    openList();
    clickEntry(1);
    EXPECT_EQ(log.only("open"), (Events{"open 1 = 0"}));
    EXPECT_EQ(box.texts.size(), 1);
}

}  // namespace
}  // namespace tonvel::test
