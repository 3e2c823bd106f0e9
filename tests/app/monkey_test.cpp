// A monkey at the real windows: random mouse and key events over the main, tuning and instrument
// windows (keys, scroll bars, lists, pages, buttons, menus, closing and reopening), behind the
// recording driver, with every message box closed as it appears. Nothing may crash or hang,
// every byte sent must be a valid MIDI message and every data set's checksum right.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <random>
#include <sstream>

#include "app/main_window.h"
#include "instrument/instrument_window.h"
#include "support/app_fixture.h"
#include "support/platform_keys.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {
namespace {

// Base-10 whole number from the environment, or the fallback when unset; a value without leading
// digits reads as 0.
long fromEnvironment(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

// Turns two-digit hex words into bytes, so "F0 41" gives 240 and 65; reading stops at the first
// word that is not exactly two characters long.
std::vector<int> parseHex(const std::string& text) {
    std::vector<int> bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word && word.size() == 2) {
        bytes.push_back(std::stoi(word, nullptr, 16));
    }
    return bytes;
}

/// Why a recorded send is not a valid MIDI message, or empty.
std::string invalid(const std::string& event) {
    std::istringstream in(event);
    std::string kind;
    std::string device;
    in >> kind >> device;
    std::string rest;
    std::getline(in, rest);
    const std::vector<int> bytes = parseHex(rest);
    if (kind == "short") {
        if (bytes.size() != 3 || bytes[0] < 0x80) {
            return "not a status byte";
        }
        const int kindOf = bytes[0] & 0xF0;
        // Program change (C0) and channel pressure (D0) carry one data byte, and all other kinds
        // carry two.
        const int dataBytes = (kindOf == 0xC0 || kindOf == 0xD0) ? 1 : 2;
        for (int i = 1; i <= dataBytes; ++i) {
            if (bytes[static_cast<std::size_t>(i)] > 0x7F) {
                return "a data byte above 7F";
            }
        }
        // Channel messages must be on the first channel; only B9, a control change on the tenth,
        // is let through.
        if ((bytes[0] & 0x0F) != 0 && bytes[0] != 0xB9) {
            return "not channel 1";
        }
        return {};
    }
    if (kind == "long") {
        // The shortest set accepted is 11 bytes: F0, four header bytes, five more bytes and F7.
        if (bytes.size() < 11 || bytes.front() != 0xF0 || bytes.back() != 0xF7) {
            return "not a whole system-exclusive message";
        }
        int sum = 0;
        for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
            if (bytes[i] > 0x7F) {
                return "a data byte above 7F";
            }
            if (i >= 5) {
                sum += bytes[i];
            }
        }
        if (bytes[1] != 0x41 || bytes[2] != 0x10 || bytes[3] != 0x42 || bytes[4] != 0x12) {
            return "not a GS data set";
        }
        // The checksum byte is part of the sum, so a right set totals a multiple of 128: address
        // 40 00 7F, data 00 and checksum 41 make 256.
        if (sum % 128 != 0) {
            return "a wrong checksum";
        }
    }
    return {};
}

const int KEYS[] = {
    Qt::Key_A,        Qt::Key_W,     Qt::Key_S,      Qt::Key_E,      Qt::Key_D,     Qt::Key_F,
    Qt::Key_T,        Qt::Key_G,     Qt::Key_Y,      Qt::Key_H,      Qt::Key_U,     Qt::Key_J,
    Qt::Key_K,        Qt::Key_Space, Qt::Key_Z,      Qt::Key_X,      Qt::Key_1,     Qt::Key_Up,
    Qt::Key_Down,     Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Home,   Qt::Key_End,   Qt::Key_PageUp,
    Qt::Key_PageDown, Qt::Key_Tab,   Qt::Key_Return, Qt::Key_Escape, Qt::Key_Shift, Qt::Key_Control,
    Qt::Key_CapsLock, Qt::Key_F4};

using Monkey = AppFixture;

// The defaults run 100000 events from one fixed seed, so a failing run replays exactly; both can
// be set from the environment.
TEST_F(Monkey, RandomEventsOverEveryWindowBreakNothing) {
    const long events = fromEnvironment("TONVEL_MONKEY_EVENTS", 100000);
    const auto seed = static_cast<std::uint32_t>(fromEnvironment("TONVEL_MONKEY_SEED", 20261212));
    driver.devices = {"Synth A", "Synth B", "Synth C"};
    driver.alwaysFails[2] = 4;  // one device that never opens: boxes and failed sends
    start();
    // The windows are main, tuning and instrument; menuItems holds N2, which reopens the tuning
    // window, and N3, which reopens the instrument window.
    QWidget* windows[] = {&forms->form1(), &forms->form2(), &forms->form3()};
    forms->form2().move(800, 0);
    forms->form3().move(0, 300);
    QAction* menuItems[2] = {forms->form1().findChild<QAction*>("N2"),
                             forms->form1().findChild<QAction*>("N3")};

    // Menus and lists open in loops of their own: close them as they appear, as a user would.
    QTimer closer;
    // The timer also fires inside the loop that a menu or list runs within a click, so that click
    // returns.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    closer.start(5);

    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::size_t checked = 0;
    long sends = 0;
    for (long i = 0; i < events; ++i) {
        // The main window is picked six times in ten, otherwise one of the other two windows.
        QWidget* target = windows[pick(10) < 6 ? 0 : 1 + pick(2)];
        // Only the other two windows are ever closed, so a hidden one is first reopened from its
        // menu item.
        if (!target->isVisible()) {
            menuItems[target == windows[1] ? 0 : 1]->trigger();
        }
        QWindow* window = target->windowHandle();
        const QPoint point(pick(target->width()), pick(target->height()));
        const Qt::MouseButton button = pick(8) == 0 ? Qt::RightButton : Qt::LeftButton;
        // Twelve outcomes: four clicks, a press, a release, a double click, three key events, a
        // move or close, and a menu item.
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
            case 3:
                QTest::mouseClick(window, button, {}, point);
                break;
            case 4:
                QTest::mousePress(window, button, {}, point);
                break;
            case 5:
                QTest::mouseRelease(window, button, {}, point);
                break;
            case 6:
                QTest::mouseDClick(window, button, {}, point);
                break;
            case 7:
            case 8:
            case 9: {
                const int key = KEYS[pick(static_cast<int>(std::size(KEYS)))];
                // Only keys below 0x80 carry text, so Key_A gives "a"; navigation and modifier
                // keys send none.
                const QString text = key < 0x80 ? QString(QChar(key)).toLower() : QString();
                const bool repeat = pick(4) == 0;
                // Press and release are drawn separately, so unpaired releases reach the widgets
                // too.
                qt_handleKeyEvent(window, pick(2) == 0 ? QEvent::KeyPress : QEvent::KeyRelease, key,
                                  {}, text, repeat, 1);
                break;
            }
            case 10:
                if (target != windows[0] && pick(20) == 0) {
                    target->close();
                } else {
                    QTest::mouseMove(window, point);
                }
                break;
            default:
                menuItems[pick(2)]->trigger();
                break;
        }
        if (i % 500 == 0) {
            QCoreApplication::processEvents();
            // A popup left open would take every later event: close it as a user would.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
        }
        // checked marks how far the log has been judged, so each entry is looked at once; the
        // first invalid send stops the test and names its event index.
        for (; checked < log.events.size(); ++checked) {
            const std::string& event = log.events[checked];
            if (event.rfind("short", 0) == 0 || event.rfind("long", 0) == 0) {
                ++sends;
                const std::string why = invalid(event);
                ASSERT_TRUE(why.empty()) << why << ": " << event << " (event " << i << ")";
            }
        }
        // Everything cleared has already been judged; the mark restarts with the log.
        if (log.events.size() > 100000) {
            log.clear();
            checked = 0;
        }
    }
    // More than one send per twenty events, which is over 5000 with the defaults.
    EXPECT_GT(sends, events / 20) << "the monkey reached the keys and controls";
    closeMain();
}

}  // namespace
}  // namespace tonvel::test
