/*
 * Drives the real main window with Qt test events and the platform key helper, then compares the
 * short messages in the recording log and the colours the keyboard widget reports for its keys.
 * Each test starts from the fixture's start() with the log cleared, so only what the test itself
 * causes is compared. Mouse points are given in keyboard coordinates and mapped into the main
 * window, because QTest events are addressed to the window handle. A message reads as "short
 * <device> <status> <note> <velocity>" in hex, so "short 0 90 3C 64" is note 60 on at velocity
 * 100, with "-" in place of 0 when no device is open.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "instrument/instrument_window.h"
#include "keyboard/key_table.h"
#include "keyboard/piano_keyboard.h"
#include "support/app_fixture.h"
#include "support/platform_keys.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

// The three colours keyColour reports: red while a key is down, and otherwise white or black by
// the key's kind.
const QColor RED(255, 0, 0);
const QColor WHITE(255, 255, 255);
const QColor BLACK(0, 0, 0);

class Keyboard : public AppFixture {
  protected:
    // Clearing after start() drops whatever the startup logged, so the expected lists hold only
    // the test's own messages.
    void SetUp() override {
        start();
        log.clear();
    }
    TForm1& main() { return forms->form1(); }
    QWindow* window() { return main().windowHandle(); }
    PianoKeyboard& keys() { return main().keyboard(); }
    // Maps through the widget tree to the main window, whose coordinates are the ones QTest uses
    // for window().
    QPoint inWindow(QPoint keyboardPoint) { return keys().mapTo(&main(), keyboardPoint); }
    // The centre of the shape's whole bounding rectangle, not of its visible part.
    QPoint centre(int shape) { return inWindow(PianoKeyboard::shapeRect(shape).center()); }
    // keyColour takes a table index, so the shape is looked up linearly; an unknown shape gives an
    // invalid QColor, which matches none of the three colours.
    QColor colour(int shape) {
        for (int i = 0; i < KEY_COUNT; ++i) {
            if (pianoKeys()[static_cast<std::size_t>(i)].shape == shape) {
                return keys().keyColour(i);
            }
        }
        return {};
    }
    Events shorts() const { return log.only("short"); }
    // The velocity is read from form3's scroll bar at each press, so setting it here changes only
    // later presses.
    void setVelocity(int v) { forms->form3().findChild<QScrollBar*>("ScrollBar1")->setValue(v); }

    /// One key event: 'p' press, 'r' release, 'P'/'R' the same marked as auto-repeat.
    void key(char kind, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // 'p' and 'P' are presses and 'r' and 'R' releases; the capitals carry the auto-repeat
        // flag.
        platformKey(window(), kind == 'p' || kind == 'P', code, kind == 'P' || kind == 'R',
                    modifiers);
    }
};

TEST_F(Keyboard, PressAndReleaseOfShape19SendTheNoteAndColourTheKey) {
    QTest::mousePress(window(), Qt::LeftButton, {}, centre(19));
    // The default velocity is 0x64 (100); a release always carries 0x7F.
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64"}));
    EXPECT_EQ(colour(19), RED);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre(19));
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64", "short 0 80 3C 7F"}));
    EXPECT_EQ(colour(19), WHITE);
}

// White keys are hit at y 75, below where the black keys end, and a little right of their left
// outline, so every key is reached and no neighbour answers instead.
TEST_F(Keyboard, EveryKeyAnswersAtTheCentreOfItsVisiblePartWithItsNote) {
    for (const PianoKey& key : pianoKeys()) {
        log.clear();
        const QPoint point = key.kind == KeyKind::Black
                                 ? inWindow({key.left + key.width / 2, key.height / 2})
                                 : inWindow({key.left + 7, 75});
        QTest::mouseClick(window(), Qt::LeftButton, {}, point);
        // 32 bytes hold the 16 characters of the longest message plus its terminator.
        char on[32];
        char off[32];
        std::snprintf(on, sizeof on, "short 0 90 %02X 64", key.note);
        std::snprintf(off, sizeof off, "short 0 80 %02X 7F", key.note);
        EXPECT_EQ(shorts(), (Events{on, off})) << "Shape" << key.shape;
        EXPECT_EQ(colour(key.shape), key.kind == KeyKind::White ? WHITE : BLACK);
    }
}

TEST_F(Keyboard, BlackKeysLieOverTheWhiteOnes) {
    // At x 12, y 20 lies the black key for note 18 (0x12) and y 70 reaches the white key for note
    // 17 (0x11) below it.
    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow({12, 20}));
    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow({12, 70}));
    EXPECT_EQ(shorts(), (Events{"short 0 90 12 64", "short 0 80 12 7F", "short 0 90 11 64",
                                "short 0 80 11 7F"}));
}

TEST_F(Keyboard, TheVelocityIsReadAtEachPressAndTheReleaseIsAlways127) {
    // A velocity of 0 goes out as 00 in the note-on, and the right button plays just as the left
    // one does.
    setVelocity(0);
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre(61));
    setVelocity(127);
    QTest::mouseClick(window(), Qt::RightButton, {}, centre(61));
    EXPECT_EQ(shorts(), (Events{"short 0 90 12 00", "short 0 80 12 7F", "short 0 90 12 7F",
                                "short 0 80 12 7F"}));
    EXPECT_EQ(colour(61), BLACK);
}

// The note-off goes to the key pressed first (0x3C); the key under the release never sounds and
// stays white.
TEST_F(Keyboard, AReleaseOverAnotherKeyEndsThePressedKey) {
    QTest::mousePress(window(), Qt::LeftButton, {}, centre(19));
    QTest::mouseMove(window(), centre(20));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre(20));
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64", "short 0 80 3C 7F"}));
    EXPECT_EQ(colour(19), WHITE);
    EXPECT_EQ(colour(20), WHITE);
}

TEST_F(Keyboard, ADoubleClickIsTwoPressesAndTwoReleases) {
    QTest::mouseDClick(window(), Qt::LeftButton, {}, centre(19));
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64", "short 0 80 3C 7F", "short 0 90 3C 64",
                                "short 0 80 3C 7F"}));
}

struct KeySequence {
    const char* name;
    std::vector<std::pair<char, int>> events;
    Events sent;
};

// Each case rebuilds the forms, so held keys and the last played note from one case cannot leak
// into the next.
TEST_F(Keyboard, ComputerKeySequencesSendWhatTheKeyMachineSays) {
    const KeySequence cases[] = {
        {"held A with auto-repeat",
         {{'p', 'A'}, {'R', 'A'}, {'P', 'A'}, {'R', 'A'}, {'P', 'A'}, {'r', 'A'}},
         {"short 0 90 3C 64", "short 0 80 3C 7F", "short 0 80 3C 7F"}},
        {"held space bar",
         {{'p', ' '}, {'R', ' '}, {'P', ' '}, {'r', ' '}},
         {"short 0 B0 40 7F", "short 0 B0 40 7F", "short 0 80 00 7F", "short 0 B0 40 00"}},
        {"an unmapped key ends the held note",
         {{'p', 'A'}, {'p', 'Z'}, {'r', 'Z'}, {'r', 'A'}},
         {"short 0 90 3C 64", "short 0 80 3C 7F", "short 0 80 3C 7F", "short 0 80 3C 7F"}},
        {"two keys held together",
         {{'p', 'A'}, {'p', 'J'}, {'r', 'A'}, {'r', 'J'}},
         {"short 0 90 3C 64", "short 0 90 47 64", "short 0 80 3C 7F", "short 0 80 3C 7F",
          "short 0 80 47 7F", "short 0 80 47 7F"}},
        {"Shift is an unmapped key, Shift+A plays note 60",
         {{'p', Qt::Key_Shift}, {'p', 'A'}, {'r', 'A'}, {'r', Qt::Key_Shift}},
         {"short 0 90 3C 64", "short 0 80 3C 7F", "short 0 80 3C 7F", "short 0 80 3C 7F"}},
        {"Caps Lock and Control change nothing",
         {{'p', Qt::Key_CapsLock}, {'p', Qt::Key_Control}, {'p', 'K'}, {'r', 'K'}},
         {"short 0 90 48 64", "short 0 80 48 7F", "short 0 80 48 7F"}},
    };
    for (const auto& c : cases) {
        forms.reset();
        start();
        log.clear();
        for (const auto& [kind, code] : c.events) {
            key(kind, code);
        }
        EXPECT_EQ(shorts(), c.sent) << c.name;
    }
}

// With nothing played yet the key-up ends note 0, as "80 00" shows.
TEST_F(Keyboard, AKeyReleasedBeforeAnyNoteEndsNoteZero) {
    key('p', 'Z');
    key('r', 'Z');
    EXPECT_EQ(shorts(), (Events{"short 0 80 00 7F"}));
}

// Only the key's own plain release clears its colour; an auto-repeat release and an unmapped key
// leave it red. 'W' lights the black key for note 61, which returns to black.
TEST_F(Keyboard, AHeldKeyStaysRedUntilItsOwnRelease) {
    key('p', 'A');
    EXPECT_EQ(colour(19), RED);
    key('R', 'A');
    key('P', 'A');
    EXPECT_EQ(colour(19), RED) << "a repeat's release is not the key coming up";
    key('p', 'Z');
    key('r', 'Z');
    EXPECT_EQ(colour(19), RED);
    key('r', 'A');
    EXPECT_EQ(colour(19), WHITE);
    key('p', 'W');
    EXPECT_EQ(colour(79), RED);
    key('r', 'W');
    EXPECT_EQ(colour(79), BLACK);
}

// The Shift key-up ends the mouse's note with a note-off, but the colour follows the mouse, whose
// button is still down.
TEST_F(Keyboard, AnUnmappedKeyEndsTheMouseNoteButItsKeyStaysRed) {
    QTest::mousePress(window(), Qt::LeftButton, {}, centre(19));
    key('p', Qt::Key_Shift);
    key('r', Qt::Key_Shift);
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64", "short 0 80 3C 7F"}));
    EXPECT_EQ(colour(19), RED);
}

// The combo box keeps the focus while the keys arrive, yet its selection, its popup and the device
// (no "open" or "close" in the log) stay as they were.
TEST_F(Keyboard, NoteKeysAndTheSpaceBarLeaveTheDeviceListAlone) {
    auto* combo = find<QComboBox>(&main(), "ComboBox1");
    ASSERT_TRUE(combo->hasFocus());
    for (int code : {'A', 'S', ' ', 'B', 'Z'}) {
        key('p', code);
        key('r', code);
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_TRUE(log.only("open").empty());
    EXPECT_TRUE(log.only("close").empty());
}

// Activating form3 makes the keyboard end every held letter and then lift the pedal (B0 40 00
// last); afterwards even an auto-repeat press of A plays again, so the held state was cleared.
TEST_F(Keyboard, HeldKeysEndAsTheirKeyUpsWouldWhenTheWindowLosesTheFocus) {
    key('p', 'H');
    key('p', KEY_CODE_SPACE);
    key('p', 'A');
    EXPECT_EQ(colour(19), RED);
    log.clear();
    // Another window takes the focus: the key-ups will go there, not here.
    forms->form3().show();
    forms->form3().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&forms->form3()));
    EXPECT_EQ(shorts(), (Events{"short 0 80 3C 7F", "short 0 80 3C 7F", "short 0 80 45 7F",
                                "short 0 80 45 7F", "short 0 80 45 7F", "short 0 B0 40 00"}));
    EXPECT_EQ(colour(19), WHITE);
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    log.clear();
    key('P', 'A');
    EXPECT_EQ(shorts(), (Events{"short 0 90 3C 64"})) << "the next press plays again";
}

TEST_F(Keyboard, ClosingTheProgramEndsAHeldNoteBeforeTheDeviceCloses) {
    key('p', 'H');
    log.clear();
    // The whole log is compared, so the note-offs must come before "close 0" and nothing else may
    // be sent.
    closeMain();
    EXPECT_EQ(log.events, (Events{"short 0 80 45 7F", "short 0 80 45 7F", "close 0"}));
}

// The popup list is its own window, so keys sent to it test that the letters still reach the
// player.
TEST_F(Keyboard, WithTheDeviceListOpenTheLettersStillPlay) {
    auto* list = main().findChild<QComboBox*>("ComboBox1");
    list->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The open list is a window of its own: the platform gives it the keys.
    platformKey(popup->windowHandle(), true, 'H');
    // Note 69 is looked up by index and turned into its shape, because colour() takes a shape.
    EXPECT_EQ(colour(pianoKeys()[static_cast<std::size_t>(*keyForNote(69))].shape), RED);
    platformKey(popup->windowHandle(), false, 'H');
    EXPECT_EQ(shorts(), (Events{"short 0 90 45 64", "short 0 80 45 7F", "short 0 80 45 7F"}));
    EXPECT_EQ(list->currentIndex(), 0);
    list->hidePopup();
}

// The widget stays 785 by 89 logical pixels, and its grab is that size times the pixmap's device
// pixel ratio.
TEST_F(Keyboard, KeysKeepTheirPlaceInLogicalPixelsAtAnyPixelRatio) {
    // Run once as it stands and once with QT_SCALE_FACTOR=2 (a high-density screen).
    EXPECT_EQ(keys().size(), QSize(785, 89));
    auto colourAt = [&](QPoint logical) {
        const QPixmap shot = keys().grab();
        const qreal ratio = shot.devicePixelRatio();
        EXPECT_EQ(shot.size(), (QSizeF(785, 89) * ratio).toSize());
        // The first device pixel of the logical one.
        const QPoint device(static_cast<int>(logical.x() * ratio),
                            static_cast<int>(logical.y() * ratio));
        return shot.toImage().pixelColor(device);
    };
    // (357, 75) lies in the visible part of shape 19, which turns red while it is pressed.
    EXPECT_EQ(colourAt({357, 75}), WHITE);
    EXPECT_EQ(colourAt({14, 28}), BLACK) << "Shape61";
    EXPECT_EQ(colourAt({350, 75}), BLACK) << "the outline between two white keys";
    QTest::mousePress(window(), Qt::LeftButton, {}, centre(19));
    EXPECT_EQ(colourAt({357, 75}), RED);
    EXPECT_EQ(shorts(), Events{"short 0 90 3C 64"});
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre(19));
}

// The forms are rebuilt with the driver set to fail for device 0 before start(); the keys still
// colour, the messages carry "-" as their device, and no message box text appears.
TEST_F(Keyboard, NothingIsShownWhenNoDeviceIsOpen) {
    forms.reset();
    driver.alwaysFails[0] = 2;
    start();
    log.clear();
    box.texts.clear();
    QTest::mousePress(window(), Qt::LeftButton, {}, centre(19));
    EXPECT_EQ(colour(19), RED);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre(19));
    EXPECT_EQ(colour(19), WHITE);
    EXPECT_EQ(shorts(), (Events{"short - 90 3C 64", "short - 80 3C 7F"}));
    EXPECT_TRUE(box.texts.isEmpty());
}

}  // namespace
}  // namespace tonvel::test
