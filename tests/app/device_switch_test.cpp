#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QWindow>

#include "app/tform1.h"
#include "keyboard/piano_keyboard.h"
#include "support/app_fixture.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;
const std::string GS_RESET = "F0 41 10 42 12 40 00 7F 00 41 F7";

class DeviceSwitch : public AppFixture {
  protected:
    void SetUp() override {
        driver.devices = {"Synth A", "Synth B", "Synth C"};
        start();
        log.clear();
    }
    QComboBox* combo() { return find<QComboBox>(&forms->form1(), "ComboBox1"); }
    QWindow* window() { return forms->form1().windowHandle(); }
};

TEST_F(DeviceSwitch, SilencesTheOldDeviceThenOpensResetsAndWaitsInOrder) {
    QTest::keyPress(window(), Qt::Key_Down);
    EXPECT_EQ(combo()->currentIndex(), 1);
    EXPECT_EQ(log.events, (Events{"short 0 B9 78 00", "close 0", "open 1 = 0", "reset 1",
                                  "prepare 1 11/64", "long 1 " + GS_RESET, "wait 200"}));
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
    for (int retry = 0; retry < 5; ++retry) {
        expected.insert(expected.end(), {"close -", "wait 500", "open 1 = 4"});
    }
    expected.insert(expected.end(), {"box ＭＩＤＩデバイスが開けません", "reset -",
                                     "prepare - 11/64", "long - " + GS_RESET + " = 5", "wait 200"});
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(forms->form1().port().midiResult(), 4u);
    EXPECT_EQ(combo()->currentText(), QStringLiteral("Synth B"));
    closeMain();
    EXPECT_NE(readSettings().find("dev_num=1\r\ngakki=Synth B\r\n"), std::string::npos);
}

TEST_F(DeviceSwitch, AHeldNoteIsReleasedOnTheNewDevice) {
    PianoKeyboard& keys = forms->form1().keyboard();
    const QPoint c4 = keys.mapTo(&forms->form1(), PianoKeyboard::shapeRect(19).center());
    QTest::mousePress(window(), Qt::LeftButton, {}, c4);
    QTest::keyPress(window(), Qt::Key_Down);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, c4);
    EXPECT_EQ(log.only("short"),
              (Events{"short 0 90 3C 64", "short 0 B9 78 00", "short 1 80 3C 7F"}));
}

TEST_F(DeviceSwitch, TypedCharactersNeitherPickNorOpenTheList) {
    for (const char* text : {"x", " ", "B", "s"}) {
        QTest::keyClick(combo(), text[0]);
    }
    EXPECT_EQ(combo()->currentIndex(), 0);
    EXPECT_TRUE(log.only("open").empty());
    EXPECT_FALSE(combo()->view()->isVisible());
}

}  // namespace
}  // namespace tonvel::test
