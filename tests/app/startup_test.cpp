/*
 * Start-up and close of the whole program through the test fixture, whose recording driver logs
 * every open, send, wait and box as text that is compared in order. The cases cover the main
 * window's first place and menu, the device that stored settings pick, the retries and boxes when
 * opening fails, a quit during a start-up box, and how the settings file is read and written back,
 * down to garbage, links and impossible values. Tests that loop over cases destroy the windows and
 * clear the log and boxes before each start, so each case's log holds only its own start. The last
 * tests check the title taken from a file name, the built-in chime and the interface font.
 */
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <iterator>
#include <random>
#include <span>

#include "settings/settings_file.h"

#include "app/app_title.h"
#include "app/main_window.h"
#include "app/quit_gate.h"
#include "app/version.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "tuning/tuning_window.h"
#include "ui/clip_player.h"
#include "ui/ui_font.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

// The tuning data set expected in a first start with no settings file, compared as text with the
// long send after "prepare 0 22/64".
const std::string FLAT_TUNING = "F0 41 10 42 12 40 11 40 40 40 40 40 40 40 40 40 40 40 40 40 6F F7";

using Startup = AppFixture;

TEST_F(Startup, WithoutASettingsFileOpensTheFirstDeviceAndResetsIt) {
    start();
    TForm1& main = forms->form1();
    // With no settings file the frame lands at 193,159 and is 793 by 197, the defaults that later
    // tests fall back to.
    EXPECT_EQ(main.frameGeometry(), QRect(193, 159, 793, 197));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Tonvel"));
    EXPECT_EQ(find<QComboBox>(&main, "ComboBox1")->currentText(), QStringLiteral("Synth A"));
    // The whole log is compared, so an extra send, a missing wait or a changed order fails.
    EXPECT_EQ(log.events, (Events{
                              "open 0 = 0",
                              "prepare 0 11/64",
                              "long 0 " + GS_RESET_TEXT,
                              "wait 100",
                              // The tuning window sends the stored tuning right after.
                              "wait 300",
                              "prepare 0 22/64",
                              "long 0 " + FLAT_TUNING,
                              "wait 800",
                          }));
    EXPECT_TRUE(box.texts.isEmpty());
}

TEST_F(Startup, TheMenuOffersTheInstrumentWindowThenTheTuningWindowThenTheNewOnes) {
    start();
    auto* n1 = forms->form1().menuBar()->findChild<QMenu*>("N1");
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ(n1->title(), QStringLiteral("設定"));
    const auto actions = n1->actions();
    ASSERT_EQ(actions.size(), 5);
    // The first two items open the windows in the reverse order of their names: N3 opens the
    // instrument window and N2 the tuning window.
    EXPECT_EQ(actions[0]->objectName(), QStringLiteral("N3"));
    EXPECT_EQ(actions[0]->text(), QStringLiteral("楽器の設定"));
    EXPECT_EQ(actions[1]->objectName(), QStringLiteral("N2"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("調律の設定"));
    EXPECT_EQ(actions[2]->objectName(), QStringLiteral("N4"));
    EXPECT_EQ(actions[3]->objectName(), QStringLiteral("N6"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("音律の図..."));
    EXPECT_EQ(actions[4]->objectName(), QStringLiteral("N5"));

    // N2 twice: one tuning window, where it was.
    actions[1]->trigger();
    QWidget* tuning = &forms->form2();
    ASSERT_TRUE(tuning->isVisible());
    const QPoint where = tuning->pos();
    actions[1]->trigger();
    EXPECT_TRUE(tuning->isVisible());
    EXPECT_EQ(tuning->pos(), where);
    actions[0]->trigger();
    EXPECT_TRUE(reinterpret_cast<QWidget*>(&forms->form3())->isVisible());
}

// A settings text and the device index its start is expected to open first.
struct StoredDevice {
    const char* settings;
    int expectedDevice;
};

TEST_F(Startup, ChoosesTheStoredDeviceOnlyWhenPositionAndNameAgree) {
    // dev_num picks a position, and gakki must match the name at that position exactly, case
    // included; otherwise device 0 is opened.
    const StoredDevice cases[] = {
        {"[dev]\r\ndev_num=1\r\ngakki=Synth B\r\n", 1},
        {"[dev]\r\ndev_num=1\r\ngakki=Synth A\r\n", 0},  // another device there now
        {"[dev]\r\ndev_num=5\r\ngakki=Synth B\r\n", 0},  // past the end
        {"[dev]\r\ndev_num=1\r\ngakki=synth b\r\n", 0},  // the name's case counts
    };
    for (const auto& c : cases) {
        // The windows are destroyed before the settings are rewritten, so each start reads only
        // its own case.
        forms.reset();
        log.clear();
        writeSettings(c.settings);
        start();
        EXPECT_EQ(log.events.front(), "open " + std::to_string(c.expectedDevice) + " = 0")
            << c.settings;
    }
}

TEST_F(Startup, NoDevicesShowsBothBoxesInOrderAndTheProgramRuns) {
    driver.devices.clear();
    start();
    EXPECT_EQ(box.texts,
              (QStringList{QStringLiteral("ＭＩＤＩ音源がないのでこのソフトは利用できません"),
                           QStringLiteral("BADDEVICEID")}));
    // The no-source box comes before anything else in the log, and the BADDEVICEID box is looked
    // up so the event after it can be checked.
    const auto boxAt = std::find(log.events.begin(), log.events.end(), "box BADDEVICEID");
    ASSERT_NE(boxAt, log.events.end());
    EXPECT_EQ(log.events.front(), "box ＭＩＤＩ音源がないのでこのソフトは利用できません");
    EXPECT_EQ(*(boxAt + 1), "prepare - 11/64") << "the reset still goes to the unopened handle";
    EXPECT_TRUE(forms->form1().isVisible());
}

TEST_F(Startup, EveryOpenFailingShowsTheTextOfTheLastCode) {
    for (const auto& [code, text] : START_OPEN_TEXTS) {
        forms.reset();
        log.clear();
        box.texts.clear();
        // Device 0 fails every open with this code, so every retry is used up before the box
        // appears.
        driver.alwaysFails[0] = code;
        start();
        const std::string failed = "open 0 = " + std::to_string(code);
        Events opening;
        // Six attempts: the first open alone, then five rounds of close, a 500 ms wait and another
        // open, giving 1 + 5 × 3 = 16 events; the box makes 17, the count compared below.
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (attempt > 0) {
                opening.insert(opening.end(), {"close -", "wait 500"});
            }
            opening.push_back(failed);
        }
        opening.push_back(std::string("box ") + text);
        ASSERT_GE(log.events.size(), opening.size());
        EXPECT_EQ(Events(log.events.begin(), log.events.begin() + 17), opening) << code;
        EXPECT_EQ(box.texts, QStringList{QString::fromUtf8(text)});
    }
}

// A quit signal while a start-up box is open: from then on no device, output or input, is
// opened and nothing is waited for, whichever box it was; the close then writes the settings.
TEST_F(Startup, AfterAQuitSignalNothingIsOpenedOrWaitedFor) {
    struct Case {
        const char* box;
        bool noDevices;
    };
    for (const Case& c : {Case{"NODRIVER", false},
                          Case{"ＭＩＤＩ音源がないのでこのソフトは利用できません", true}}) {
        SCOPED_TRACE(c.box);
        forms.reset();
        log.clear();
        box.texts.clear();
        driver.devices = c.noDevices ? std::vector<std::string>{}
                                     : std::vector<std::string>{"Synth A", "Synth B"};
        // Opening device 0 fails with no driver, so when devices are listed the start ends in the
        // NODRIVER box.
        driver.alwaysFails[0] = MMSYSERR_NODRIVER;
        inputs.opened.clear();
        // A stored input port gives the start one more thing to open, and it must not be opened
        // after the quit.
        writeSettings("[midi_in]\r\nport=Keyboard A\r\n");
        bool quitting = false;
        // The gate stands in front of the driver, the inputs and the waits and consults quitting;
        // the services are rebuilt so the program reaches all three through it.
        QuitGate gate(driver, inputs, waits, [&quitting] { return quitting; });
        services = std::make_unique<Services>(Services{
            gate, gate, gate, box, sound, clipboard, files, m_dir.filePath("tonvel").toStdString(),
            m_dir.filePath("config").toStdString(), m_dir.filePath("state").toStdString()});
        // The flag is raised while the named box is shown, as if the quit signal arrived then.
        box.whileShown = [&](const QString& text) {
            if (text == QString::fromUtf8(c.box)) {
                quitting = true;
            }
        };
        start();
        box.whileShown = nullptr;
        const Events events = log.all();
        const auto shown = std::find(events.begin(), events.end(), std::string("box ") + c.box);
        ASSERT_NE(shown, events.end());
        // Every event after that box is checked, so no open and no wait may follow it.
        for (auto e = shown + 1; e != events.end(); ++e) {
            EXPECT_NE(e->rfind("open ", 0), 0u) << *e;
            EXPECT_NE(e->rfind("wait ", 0), 0u) << *e;
        }
        EXPECT_TRUE(inputs.opened.empty()) << "the stored input is not opened";
        closeMain();
        EXPECT_NE(readSettings().find("[window]\r\nHeight=197\r\n"), std::string::npos)
            << readSettings();
        // The windows are destroyed inside the iteration, while the local gate and flag they
        // started with still exist.
        forms.reset();
    }
}

TEST_F(Startup, AppliesStoredPlacementAndKeepsTheSectionsSpelling) {
    writeSettings(
        "; kept until the next write\r\n"
        "[Dev]\r\nDev_num=1\r\ngakki=Synth B\r\n"
        "[window]\r\nheight=300\r\nwidth=abc\r\ntop=0x10\r\nleft=$20\r\n");
    start();
    // 0x10 and $20 both read as hex, giving a top of 16 and a left of 32; width=abc keeps the
    // default 793, and the height of 300 is taken.
    EXPECT_EQ(forms->form1().frameGeometry(), QRect(32, 16, 793, 300));
    closeMain();
    // The comment line is dropped, [Dev] keeps its spelling and its place before [window], its
    // keys take the program's own spelling with map=4 added, and the window keys are capitalised.
    EXPECT_EQ(readSettings(),
              "[Dev]\r\ndev_num=1\r\ngakki=Synth B\r\nmap=4\r\n\r\n"
              "[window]\r\nHeight=300\r\nWidth=793\r\nTop=16\r\nLeft=32\r\n\r\n");
}

TEST_F(Startup, AFirstRunWritesExactlyTheMainWindowsSettings) {
    start();
    closeMain();
    // With no file to follow, the window section is written first.
    EXPECT_EQ(readSettings(),
              "[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n\r\n"
              "[dev]\r\ndev_num=0\r\ngakki=Synth A\r\nmap=4\r\n\r\n");
    EXPECT_EQ(log.events.back(), "close 0") << "nothing is sent before the final close";
}

TEST_F(Startup, TheMapValueIsKeptAsRead) {
    writeSettings("[dev]\r\nmap=17\r\n");
    start();
    closeMain();
    // A map value other than the default 4 is written back unchanged.
    EXPECT_NE(readSettings().find("map=17\r\n"), std::string::npos);
}

TEST_F(Startup, ASettingsFileThatCannotBeWrittenIsReported) {
    // A folder where the settings file should be makes the write fail, and the box names the full
    // path.
    QDir(m_dir.path()).mkdir("tonvel.ini");
    start();
    closeMain();
    EXPECT_EQ(box.texts, QStringList{QStringLiteral("ファイル %1 を作成できません")
                                         .arg(QString::fromStdString(settingsPath()))});
}

TEST_F(Startup, TheVersionLabelPlaysTheSoundAndRestartsIt) {
    start();
    auto* label10 = find<QLabel>(&forms->form1(), "Label10");
    EXPECT_EQ(label10->text(), QStringLiteral("Tonvel Version") + QLatin1String(TONVEL_VERSION));
    QTest::mouseClick(label10, Qt::LeftButton);
    // Each click plays the chime once, so two clicks count two plays.
    QTest::mouseClick(label10, Qt::LeftButton);
    EXPECT_EQ(sound.plays, 2);
}

TEST(ApplicationTitle, IsTheFileNameUpToItsFirstDotWithTheRestInLowerCase) {
    // The name is taken up to its first dot, with the first letter as written and the rest
    // lowered: TONVEL.bin gives Tonvel, and tonvel stays tonvel.
    EXPECT_EQ(applicationTitle("/usr/bin/tonvel"), "tonvel");
    EXPECT_EQ(applicationTitle("/x/TONVEL.bin"), "Tonvel");
    EXPECT_EQ(applicationTitle("/x/Play.Me.exe"), "Play");
}

TEST(BuiltInSound, IsAFourSecondMono16Bit22050HzClipInTheResources) {
    QFile clip(QStringLiteral(":/tonvel/chime.wav"));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray wav = clip.readAll();
    // 44 header bytes plus 176400 bytes of samples, since 22050 per second × 2 bytes × 4 seconds =
    // 176400; the RIFF size is the file less its first 8 bytes, 176436.
    ASSERT_EQ(wav.size(), 176444);
    auto u16 = [&](int at) {
        return static_cast<unsigned>(static_cast<unsigned char>(wav[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(wav[at + 1])) << 8;
    };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 176436u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);  // PCM
    EXPECT_EQ(u16(22), 1u);  // mono
    EXPECT_EQ(u32(24), 22050u);
    // The byte rate of 44100 is 22050 × 2 bytes per frame, the block align checked next.
    EXPECT_EQ(u32(28), 44100u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(40), 176400u);
    // And the player reads it whole.
    const auto clipRead =
        readPcmWave(std::span(reinterpret_cast<const std::uint8_t*>(wav.constData()), wav.size()));
    ASSERT_TRUE(clipRead.has_value());
    EXPECT_EQ(clipRead->sampleRate, 22050);
    EXPECT_EQ(clipRead->channels, 1);
    EXPECT_EQ(clipRead->samples.size(), 176400u);
}

using Fonts = AppFixture;

TEST_F(Fonts, EveryCaptionOfEveryWindowUsesTheInterfaceFont) {
    start();
    // QFontInfo gives the font actually resolved, so a substituted family would not match.
    const QFontInfo expected(uiFont());
    QWidget* windows[] = {&forms->form1(), reinterpret_cast<QWidget*>(&forms->form2()),
                          reinterpret_cast<QWidget*>(&forms->form3())};
    for (QWidget* window : windows) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(child) == nullptr &&
                qobject_cast<QAbstractButton*>(child) == nullptr) {
                continue;
            }
            const QFontInfo info(child->font());
            EXPECT_EQ(info.family(), expected.family()) << child->objectName().toStdString();
            EXPECT_LE(info.pixelSize(), 12) << child->objectName().toStdString();
            EXPECT_GE(info.pixelSize(), 9) << child->objectName().toStdString();
        }
    }
}

using BadSettingsFile = AppFixture;

// Larger than any settings file the program writes, the garbage is not read: it is kept, the
// box says so once, and the settings go to the fallback, which the close writes validly.
TEST_F(BadSettingsFile, FiftyMegabytesOfGarbageStartWithDefaultsAndCloseWritesAValidFile) {
    std::mt19937 random(7);
    // 50u << 20 is 52,428,800 bytes of seeded random data, the same on every run.
    std::string garbage(50u << 20, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
    }
    writeSettings(garbage);
    start();
    EXPECT_EQ(forms->form1().frameGeometry(), QRect(193, 159, 793, 197));
    closeMain();
    // The fallback file is config/tonvel.ini under the test folder, which the box names beside the
    // unreadable file.
    const std::string fallback = m_dir.filePath("config/tonvel.ini").toStdString();
    EXPECT_EQ(box.texts,
              QStringList{QString::fromUtf8(SETTINGS_UNREADABLE_TEXT.data(),
                                            static_cast<qsizetype>(SETTINGS_UNREADABLE_TEXT.size()))
                              .arg(QString::fromStdString(settingsPath()),
                                   QString::fromStdString(fallback))});
    EXPECT_TRUE(readSettings() == garbage) << "the large file is as it was";
    SettingsFile written(fallback);
    written.load();
    EXPECT_EQ(written.readInteger("window", "height", 0), 197);
    EXPECT_EQ(written.readString("dev", "gakki", ""), "Synth A");
    // Parsing the written text again and writing it out must give the file's exact bytes.
    SettingsFile again;
    again.loadText(written.text());
    std::ifstream in(fallback, std::ios::binary);
    EXPECT_EQ(again.text(),
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
        << "the written file reads back as itself";
}

TEST_F(BadSettingsFile, ADanglingLinkIsAMissingFileAndTheCloseWritesAFileInItsPlace) {
    ASSERT_EQ(::symlink("/no/such/file", settingsPath().c_str()), 0);
    start();
    closeMain();
    EXPECT_TRUE(box.texts.isEmpty());
    // rfind with 0 tests a prefix: the written file starts with the default window section.
    EXPECT_EQ(readSettings().rfind("[window]\r\nHeight=197\r\n", 0), 0u);
}

// As many sections as a settings file of the most bytes holds.
TEST_F(BadSettingsFile, AHundredThousandSectionsStillStart) {
    std::string many;
    // Each "[sN]\n" takes 5 to 9 bytes, so the file stays within SETTINGS_FILE_MOST_BYTES; it uses
    // bare line feeds, which are read too.
    for (int i = 0; i < 100000; ++i) {
        many += "[s" + std::to_string(i) + "]\n";
    }
    many += "[window]\nheight=250\n";
    ASSERT_LE(many.size(), SETTINGS_FILE_MOST_BYTES);
    writeSettings(many);
    start();
    EXPECT_EQ(forms->form1().frameGeometry().height(), 250);
    EXPECT_TRUE(box.texts.isEmpty());
}

TEST_F(BadSettingsFile, WindowValuesNoWindowCanHaveStartAtTheDefaultsAndCloseNormally) {
    // Under the sanitizers an overflow in the window's geometry ends the run here.
    writeSettings("[window]\r\nHeight=0\r\nWidth=99999\r\nTop=-40000\r\nLeft=2147483647\r\n");
    start();
    // The whole default frame comes back, so all four values are dropped together; a left of
    // 2147483647, the largest int, plus any width would pass the int range.
    EXPECT_EQ(forms->form1().frameGeometry(), QRect(193, 159, 793, 197));
    closeMain();
    EXPECT_EQ(
        readSettings().rfind("[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n", 0),
        0u)
        << readSettings();
}

TEST_F(BadSettingsFile, AWindowStoredOffEveryScreenComesBackWithItsSize) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    writeSettings("[window]\r\nHeight=250\r\nWidth=400\r\nTop=100\r\nLeft=5000\r\n");
    start();
    const QRect placed = forms->form1().frameGeometry();
    // The off-screen place is dropped, but the stored 400 by 250 is kept and the frame lies wholly
    // within the primary screen's available area.
    EXPECT_EQ(placed.size(), QSize(400, 250));
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
}

}  // namespace
}  // namespace tonvel::test
