// The shipped program from the outside: a real X server, a real JACK server, xdotool for the
// user's hands and jack_midi_dump for the ears.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include "midi/take_journal.h"
#include "support/audio_analysis.h"
#include "support/e2e_session.h"
#include "support/expected.h"
#include "support/jack_server.h"
#include "support/midi_file_builder.h"
#include "support/recording_driver.h"

namespace tonvel::test {
namespace {

using Messages = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string JUST_TONE =
    "[tone]\r\nc=0\r\nc+=-8\r\nd=4\r\nd+=16\r\ne=-14\r\nf=-2\r\nf+=-10\r\ng=2\r\ng+=14\r\n"
    "a=-16\r\na+=14\r\nb=-12\r\n";
// No built-in synthesizer here: the recording port is the only device.
const std::string TO_THE_DUMP =
    "[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=0\r\ngakki=midi-monitor:input\r\n";

// Window coordinates: the keys start below the menu bar, so aim where only the key aimed at
// can be: a white key low (below the black keys), a black key high.
constexpr int SHAPE19_X = 14 * 25 + 7;   // the 26th white key, middle C
constexpr int SHAPE79_X = 14 * 25 + 14;  // C sharp above it
constexpr int WHITE_Y = 100;
constexpr int BLACK_Y = 50;

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = E2ESession::missingTools();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(session.startServices()) << session.failure();
    }

    void startWith(const std::string& settings, std::size_t startupMessages) {
        session.writeSettings(settings);
        ASSERT_TRUE(session.startProgram()) << session.programLog();
        ASSERT_TRUE(session.waitForMessages(startupMessages, 10s))
            << session.programLog() << "\nconnections:\n"
            << runCommand({"jack_lsp", "-c"}, {{"JACK_DEFAULT_SERVER", session.jack().name()}})
                   .value_or("(jack_lsp failed)")
            << "\nreceived so far: " << session.received().size();
    }

    /// The messages that arrived after the first `skip`.
    Messages after(std::size_t skip) {
        const Messages all = session.received();
        return Messages(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
    }

    E2ESession session;
};

TEST_F(EndToEnd, StartupSendsTheGsResetThenTheStoredTuningAndNothingElse) {
    startWith(TO_THE_DUMP + JUST_TONE, 2);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session.received(), (Messages{GS_RESET_TEXT, expectedScaleTuning(JUST_CENTS)}));
}

TEST_F(EndToEnd, ClicksOnAWhiteAndABlackKeySendTheirNotes) {
    startWith(TO_THE_DUMP, 2);
    ASSERT_TRUE(session.click(SHAPE19_X, WHITE_Y));
    ASSERT_TRUE(session.click(SHAPE79_X, BLACK_Y));
    ASSERT_TRUE(session.waitForMessages(6, 5s));
    EXPECT_EQ(after(2), (Messages{"90 3C 64", "80 3C 7F", "90 3D 64", "80 3D 7F"}));
}

TEST_F(EndToEnd, AHeldLetterKeyPlaysOnceAndEndsWithTwoNoteOffs) {
    startWith(TO_THE_DUMP, 2);
    ASSERT_TRUE(session.xdotool({"keydown", "h"}));
    std::this_thread::sleep_for(1200ms);  // long enough for the X server's auto-repeat
    ASSERT_TRUE(session.xdotool({"keyup", "h"}));
    ASSERT_TRUE(session.waitForMessages(5, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(after(2), (Messages{"90 45 64", "80 45 7F", "80 45 7F"}));
}

TEST_F(EndToEnd, TheSpaceBarIsTheSustainPedal) {
    startWith(TO_THE_DUMP, 2);
    ASSERT_TRUE(session.xdotool({"keydown", "space"}));
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(session.xdotool({"keyup", "space"}));
    ASSERT_TRUE(session.waitForMessages(5, 5s));
    std::this_thread::sleep_for(300ms);
    const Messages sent = after(2);
    ASSERT_GE(sent.size(), 3u);
    const std::size_t downs = sent.size() - 2;
    EXPECT_GT(downs, 1u) << "every auto-repeat of the space bar presses the pedal again";
    for (std::size_t i = 0; i < downs; ++i) {
        EXPECT_EQ(sent[i], "B0 40 7F");
    }
    EXPECT_EQ(sent[downs], "80 00 7F") << "the note-off of every key-up, for note 0";
    EXPECT_EQ(sent[downs + 1], "B0 40 00");
}

TEST_F(EndToEnd, ClosingTheWindowWritesItsPlacementAndTheDevice) {
    startWith(TO_THE_DUMP + "; a comment\r\n" + JUST_TONE, 2);
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
    EXPECT_EQ(session.readSettings(),
              "[synth]\r\nsoundfont=/nonexistent.sf2\r\n\r\n"
              "[dev]\r\ndev_num=0\r\ngakki=midi-monitor:input\r\nmap=4\r\n\r\n" +
                  JUST_TONE +
                  "\r\n"
                  "[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n\r\n");
}

TEST_F(EndToEnd, UnderAWindowManagerTheWindowKeepsItsOuterSizeFromRunToRun) {
    if (!onPath("openbox")) {
        GTEST_SKIP() << "openbox is not installed";
    }
    ASSERT_TRUE(session.startWindowManager());
    const std::string placement = "[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n";
    session.writeSettings(TO_THE_DUMP);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(session.startProgram()) << session.programLog();
        std::this_thread::sleep_for(1500ms);  // the frame arrives a little after the window
        ASSERT_TRUE(session.closeMainWindow().has_value()) << "run " << run << ": no end\n"
                                                           << session.programLog();
        EXPECT_NE(session.readSettings().find(placement), std::string::npos)
            << "run " << run << ":\n"
            << session.readSettings();
    }
}

TEST_F(EndToEnd, ASignalToEndClosesLikeTheWindowHeldNotesEndedAndSettingsWritten) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        startWith(TO_THE_DUMP, 2);
        const std::size_t before = session.received().size();
        ASSERT_TRUE(session.xdotool({"keydown", "h"}));
        ASSERT_TRUE(session.waitForMessages(before + 1, 5s));
        const auto status = session.signalProgram(signal);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
        ASSERT_TRUE(session.xdotool({"keyup", "h"}));
        ASSERT_TRUE(session.waitForMessages(before + 3, 5s));
        EXPECT_EQ(after(before), (Messages{"90 45 64", "80 45 7F", "80 45 7F"}));
        EXPECT_NE(session.readSettings().find("[window]\r\nHeight=197\r\n"), std::string::npos)
            << session.readSettings();
    }
}

// A JACK server that stopped and came back: picking its port again, the entry in use, opens it
// anew (a new client, the GS reset) and plays; picking it again then changes nothing.
TEST_F(EndToEnd, RePickingAJackPortAfterItsServerCameBackOpensItAgain) {
    startWith(TO_THE_DUMP, 2);
    ASSERT_TRUE(session.restartJack()) << session.failure();
    ASSERT_TRUE(session.xdotool({"key", "a"}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(session.received().empty()) << "nothing reaches the new server yet";
    // The list opened from the keyboard (it has the focus), then Return on the entry it shows,
    // as a user picks the one in use.
    auto pickTheEntryInUse = [&] {
        ASSERT_TRUE(session.xdotool({"key", "alt+Down"}));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(session.xdotool({"key", "Return"}));
    };
    pickTheEntryInUse();
    // The switch's sweep of every channel, then the GS reset.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const Messages all = session.received();
            return !all.empty() && all.back() == GS_RESET_TEXT;
        },
        10s))
        << session.programLog();
    const std::size_t opened = session.received().size();
    ASSERT_TRUE(session.xdotool({"key", "a"}));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const Messages played = after(opened);
            return std::find(played.begin(), played.end(), "90 3C 64") != played.end();
        },
        5s))
        << "A plays on the port opened again";
    // Alive again: the same pick changes nothing, no sweep and no reset (the list taking the
    // focus ends the last note, as it always does).
    std::this_thread::sleep_for(500ms);
    const std::size_t settled = session.received().size();
    pickTheEntryInUse();
    std::this_thread::sleep_for(800ms);
    for (const std::string& message : after(settled)) {
        EXPECT_EQ(message.rfind("80 ", 0), 0u) << message << ": only the ends of the last note";
    }
}

// A machine without a device opens a box at the start; a signal then closes the box as its OK
// would, passes over the next one, and closes the program as its window's close button does.
// `tonvel song.mid`: the window opens playing the file on the chosen port. The tuning in force
// reaches both parts the file uses before its first note, the file's own GS reset stays behind,
// and the end leaves no note sounding.
TEST_F(EndToEnd, AFileNamedOnTheCommandLinePlaysWithTheTuningOnEveryPartItUses) {
    MidiFileBuilder song(0, 100);  // a tick is 5 ms
    song.track().sysex(0, GS_RESET_BYTES);
    for (const std::uint8_t note : {60, 62}) {
        song.event(0, {0x90, note, 0x64})
            .event(0, {0x92, static_cast<std::uint8_t>(note - 12), 0x64})
            .event(20, {0x80, note, 0x40})
            .event(0, {0x82, static_cast<std::uint8_t>(note - 12), 0x40});
    }
    const auto bytes = song.bytes();
    std::ofstream(session.path("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    session.writeSettings(TO_THE_DUMP + JUST_TONE);
    E2ESession::Launch launch;
    launch.arguments = {session.path("song.mid")};
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    ASSERT_TRUE(session.waitForMessages(2 + 2 + 8 + 4, 15s)) << session.programLog();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.received(),
              (Messages{GS_RESET_TEXT, expectedScaleTuning(JUST_CENTS),
                        expectedScaleTuning(JUST_CENTS, 1), expectedScaleTuning(JUST_CENTS, 3),
                        "90 3C 64", "92 30 64", "80 3C 40", "82 30 40", "90 3E 64", "92 32 64",
                        "80 3E 40", "82 32 40", "B0 40 00", "B2 40 00", "B0 7B 00", "B2 7B 00"}));
}

// A second start while Tonvel runs, as a double click in a file manager makes it: it hands its
// file to the running program and ends at once, never opening the device itself. A MIDI file
// plays in the running window, a scale opens the tuning options with nothing sent, and a start
// without a file only brings the window forward.
TEST_F(EndToEnd, ASecondStartHandsItsFileToTheRunningOneAndEnds) {
    MidiFileBuilder song(0, 100);
    song.track().event(0, {0x90, 60, 0x64}).event(20, {0x80, 60, 0x40});
    const auto bytes = song.bytes();
    std::ofstream(session.path("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    std::ofstream(session.path("pyth.scl"))
        << "! pyth.scl\nPythagorean\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n729/512\n3/2\n"
           "128/81\n27/16\n16/9\n243/128\n2/1\n";
    // The user's runtime folder, private as a desktop session makes it.
    const std::string runtime = session.path("run");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    session.writeSettings(TO_THE_DUMP + JUST_TONE);
    E2ESession::Launch launch;
    launch.env = {{"XDG_RUNTIME_DIR", runtime}};
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    ASSERT_TRUE(session.waitForMessages(2, 10s)) << session.programLog();

    // The same user's desktop: its display, its runtime folder; started from the file's folder.
    ChildProcess::Options options;
    options.env = {{"DISPLAY", session.display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"JACK_DEFAULT_SERVER", session.jack().name()},
                   {"XDG_CONFIG_HOME", session.path("config")},
                   {"XDG_RUNTIME_DIR", runtime}};
    options.workingDirectory = session.path(".");
    options.stderrPath = session.path("second.log");
    auto secondStart = [&](const std::vector<std::string>& files) {
        std::vector<std::string> command{session.path("tonvel")};
        command.insert(command.end(), files.begin(), files.end());
        ChildProcess second(command, options);
        const auto status = second.wait(10s);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    auto visible = [&](const std::string& title) {
        const auto found = runCommand({"xdotool", "search", "--onlyvisible", "--name", title},
                                      {{"DISPLAY", session.display()}});
        return found && !found->empty();
    };

    ASSERT_TRUE(secondStart({"song.mid"})) << session.programLog();
    ASSERT_TRUE(session.waitForMessages(2 + 5, 15s)) << session.programLog();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(after(2), (Messages{expectedScaleTuning(JUST_CENTS), "90 3C 64", "80 3C 40",
                                  "B0 40 00", "B0 7B 00"}));

    const std::size_t sent = session.received().size();
    ASSERT_TRUE(secondStart({"pyth.scl"}));
    EXPECT_TRUE(waitUntil([&] { return visible("^調律の詳細$"); }, 10s));
    EXPECT_TRUE(secondStart({}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session.received().size(), sent) << "nothing is sent until the scale is applied";

    // One program all along: the first still closes as a window does.
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
}

TEST_F(EndToEnd, ASignalWhileAStartUpBoxIsOpenClosesItAndThenTheProgram) {
    struct Case {
        const char* name;
        std::string settings;
    };
    std::vector<Case> cases{{"no device at all", "[synth]\r\nsoundfont=/nonexistent.sf2\r\n"}};
    if (std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        // The built-in synthesizer listed, but no sound server to play through: every open
        // attempt fails, and the box says NODRIVER.
        cases.push_back({"the synthesizer without a sound server",
                         "[synth]\r\nsoundfont=/usr/share/sounds/sf2/TimGM6mb.sf2\r\n"});
    }
    for (const Case& c : cases) {
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(signal));
            session.writeSettings(c.settings);
            E2ESession::Launch launch;
            launch.env = {{"JACK_DEFAULT_SERVER", "no-such-server"},
                          {"PULSE_SERVER", "unix:/nonexistent"}};
            launch.waitForWindow = false;
            ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
            ASSERT_TRUE(session.waitForBox(30s)) << session.programLog();
            const auto start = std::chrono::steady_clock::now();
            const auto status = session.signalProgram(signal);
            ASSERT_TRUE(status.has_value()) << "the program did not end";
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
            // No further open attempt and no wait: the end comes at once.
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, 2s)
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            EXPECT_NE(session.readSettings().find("[window]\r\nHeight=197\r\n"), std::string::npos)
                << session.readSettings();
        }
    }
}

// 録音, letters played, then the end: a crash (SIGKILL) leaves every message up to a second
// before it in the take's recovery file, a quit signal all of them, as they went out. The next
// start offers the take; saved, it is the file the take gives, and the recovery file is gone.
TEST_F(EndToEnd, ATakeOutlivesAKillOrASignalAndTheNextStartOffersIt) {
    // The menu 演奏 in the menu bar and its item 録音 below it, in the window's coordinates.
    constexpr int PLAY_MENU_X = 60;
    constexpr int MENU_Y = 8;
    constexpr int RECORD_ITEM_X = 82;
    constexpr int RECORD_ITEM_Y = 94;
    const std::string folder = session.path("state/tonvel");
    auto journals = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            found.push_back(entry.path().string());
        }
        return found;
    };
    session.writeSettings(TO_THE_DUMP);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const std::size_t earlier = session.received().size();
        ASSERT_TRUE(session.startProgram()) << session.programLog();
        ASSERT_TRUE(session.waitForMessages(earlier + 2, 10s)) << session.programLog();
        std::this_thread::sleep_for(300ms);
        const std::size_t started = session.received().size();
        ASSERT_TRUE(session.click(PLAY_MENU_X, MENU_Y));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(session.click(RECORD_ITEM_X, RECORD_ITEM_Y));
        ASSERT_TRUE(waitUntil([&] { return journals().size() == 1; }, 5s)) << session.programLog();

        // A letter every tenth of a second, for three seconds.
        const std::string letters = "awsedftgyhujk";
        std::vector<std::chrono::steady_clock::time_point> pressed;
        const auto until = std::chrono::steady_clock::now() + 3s;
        for (std::size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
            ASSERT_TRUE(session.xdotool({"key", std::string(1, letters[i % letters.size()])}));
            pressed.push_back(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(100ms);
        }
        const auto ended = std::chrono::steady_clock::now();
        const auto status = session.signalProgram(signal);
        ASSERT_TRUE(status.has_value());
        const auto before = static_cast<std::size_t>(std::count_if(
            pressed.begin(), pressed.end(), [&](const auto& at) { return at <= ended - 1s; }));

        ASSERT_EQ(journals().size(), 1u);
        std::ifstream in(journals().front(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        const auto take = readTakeJournal(bytes);
        ASSERT_TRUE(take.has_value());
        // Each letter's note-on and its two note-offs, as they reached the port.
        const Messages sent = after(started);
        ASSERT_LE(take->played.size(), sent.size());
        for (std::size_t i = 0; i < take->played.size(); ++i) {
            EXPECT_EQ(hexBytes(take->played[i].bytes.data(), take->played[i].bytes.size()), sent[i])
                << "message " << i;
        }
        if (signal == SIGKILL) {
            EXPECT_GE(take->played.size(), 3 * before)
                << before << " letters were pressed a second or more before the kill";
            // A JACK client killed leaves the server waiting for it: it starts again too.
            ASSERT_TRUE(session.restartJack()) << session.failure();
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
            EXPECT_EQ(take->played.size(), 3 * pressed.size()) << "the signal's end keeps it all";
        }

        ASSERT_TRUE(session.startProgram()) << session.programLog();
        ASSERT_TRUE(session.waitForBox(10s)) << "the take is offered";
        ASSERT_TRUE(session.pressInBox({"Return"}));  // 保存, the default
        std::string dialog;
        ASSERT_TRUE(
            waitUntil([&] { return !(dialog = session.findWindow("録音を保存")).empty(); }, 10s));
        const std::string saved = session.path("take.mid");
        std::filesystem::remove(saved);
        ASSERT_TRUE(session.xdotool({"windowfocus", "--sync", dialog}));
        ASSERT_TRUE(session.xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(session.xdotool({"type", "--delay", "20", saved}));
        ASSERT_TRUE(session.xdotool({"key", "Return"}));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(saved); }, 10s));
        std::this_thread::sleep_for(300ms);
        std::ifstream file(saved, std::ios::binary);
        EXPECT_EQ((std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file),
                                             std::istreambuf_iterator<char>()}),
                  takeFile(take->lead, take->played));
        EXPECT_TRUE(journals().empty()) << "saved, the recovery file goes";
        const auto closed = session.closeMainWindow();
        ASSERT_TRUE(closed.has_value()) << "the program did not end: nothing is left to ask about";
        EXPECT_TRUE(WIFEXITED(*closed) && WEXITSTATUS(*closed) == 0) << session.programLog();
    }
}

TEST_F(EndToEnd, AJackServerThatDoesNotAnswerHoldsUpTheStartForAboutTwoSeconds) {
    session.writeSettings(TO_THE_DUMP);
    session.jack().freeze();
    E2ESession::Launch launch;
    // Without the server's ports there is no device: the two boxes of a machine without one.
    launch.boxes = 2;
    const auto start = std::chrono::steady_clock::now();
    const bool started = session.startProgram(launch);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto status = started ? session.closeMainWindow() : std::nullopt;
    session.jack().thaw();
    ASSERT_TRUE(started) << session.programLog();
    EXPECT_LT(took, 15s) << "two listings of 2 s, the open's retries and the boxes";
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
    EXPECT_NE(session.programLog().find("did not answer"), std::string::npos)
        << session.programLog();
}

TEST_F(EndToEnd, ASettingsFileTheUserCannotReadIsKeptAndTheSettingsGoToTheFallback) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "running the program as another user needs root";
    }
    constexpr int NOBODY = 65534;
    // The program's folder is the user's, and so is the settings file the user cannot read.
    session.writeSettings(TO_THE_DUMP + JUST_TONE);
    const std::string file = session.path("tonvel.ini");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    for (const std::string& p : {session.path("."), session.path("tonvel"), file}) {
        ASSERT_EQ(::chown(p.c_str(), NOBODY, NOBODY), 0);
    }
    E2ESession::Launch launch;
    launch.uid = NOBODY;
    // The unreadable file, then the failed open: this user reaches no JACK port (the server is
    // root's) and no sound output for the built-in synthesizer.
    launch.boxes = 2;
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
    EXPECT_EQ(session.readSettings(), TO_THE_DUMP + JUST_TONE) << "the user's file is untouched";
    std::ifstream in(session.path("config/tonvel/tonvel.ini"), std::ios::binary);
    const std::string fallback{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    EXPECT_EQ(fallback.rfind("[window]\r\nHeight=197\r\n", 0), 0u) << fallback;
}

// The WAV file the built-in synthesizer's file output wrote, as mono samples.
Sound readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string wav{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Sound sound;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(wav[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(wav[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned channels = 2;
    unsigned bits = 16;
    unsigned format = 1;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::string id = wav.substr(at, 4);
        const std::size_t size = u32(at + 4);
        if (id == "fmt ") {
            format = u16(at + 8);
            channels = u16(at + 10);
            sound.sampleRate = u32(at + 12);
            bits = u16(at + 22);
        } else if (id == "data") {
            const std::size_t frameBytes = channels * bits / 8;
            const std::size_t end = std::min(wav.size(), at + 8 + size);
            for (std::size_t p = at + 8; p + frameBytes <= end; p += frameBytes) {
                float v = 0;
                if (format == 3 && bits == 32) {
                    std::memcpy(&v, wav.data() + p, 4);
                } else {
                    v = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
                }
                sound.samples.push_back(v);
            }
        }
        at += 8 + size + (size & 1);
    }
    return sound;
}

// A player's keyboard: a JACK client of the test's own, chosen as the MIDI input.
class MidiInEndToEnd : public EndToEnd {
  protected:
    void startPlaying() {
        keyboard = std::make_unique<MidiSender>("keyboard");
        ASSERT_TRUE(keyboard->ok());
        startWith(TO_THE_DUMP + "[midi_in]\r\nport=keyboard:out\r\n", 2);
        ASSERT_TRUE(inputConnected());
    }
    /// The input opens after the start-up's messages; its connection shows in the graph.
    bool inputConnected() {
        return waitUntil(
            [&] {
                return runCommand({"jack_lsp", "-c", "keyboard:out"},
                                  {{"JACK_DEFAULT_SERVER", session.jack().name()}})
                           .value_or("")
                           .find("Tonvel-in") != std::string::npos;
            },
            5s);
    }
    std::unique_ptr<MidiSender> keyboard;
};

TEST_F(MidiInEndToEnd, EveryChannelPlaysOnChannelOneWithRunningStatusAndVelocityZeroOffs) {
    startPlaying();
    for (const std::vector<std::uint8_t>& event : std::vector<std::vector<std::uint8_t>>{
             {0x92, 0x3C, 0x64},
             {0x3E, 0x50},  // running status, across events
             {0xF8},
             {0x3C, 0x00},  // a note-on at velocity 0 ends the note
             {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
             {0x8F, 0x3E, 0x40},
             {0xB5, 0x40, 0x7F, 0xFE, 0xB5, 0x40, 0x00},
             {0xE9, 0x00, 0x50, 0xC4, 0x13},
         }) {
        ASSERT_TRUE(keyboard->send(event));
    }
    ASSERT_TRUE(session.waitForMessages(2 + 8, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(after(2), (Messages{"90 3C 64", "90 3E 50", "90 3C 00", "80 3E 40", "B0 40 7F",
                                  "B0 40 00", "E0 00 50", "C0 13"}));
}

TEST_F(MidiInEndToEnd, ABurstOfAThousandNotesArrivesWholeAndInOrder) {
    // jack_midi_dump keeps a few hundred events a period; a receiver of the test's own keeps
    // them all. It is the second device, after the dump registered at the session's start.
    MidiReceiver sink("sink");
    ASSERT_TRUE(sink.ok());
    keyboard = std::make_unique<MidiSender>("keyboard");
    ASSERT_TRUE(keyboard->ok());
    session.writeSettings(
        "[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=1\r\ngakki=sink:in\r\n"
        "[midi_in]\r\nport=keyboard:out\r\n");
    ASSERT_TRUE(session.startProgram()) << session.programLog();
    ASSERT_TRUE(waitUntil([&] { return sink.messages().size() >= 2; }, 10s));
    ASSERT_TRUE(inputConnected());
    sink.clear();
    Messages expected;
    for (int i = 0; i < 1000; ++i) {
        const auto note = static_cast<std::uint8_t>(24 + i % 80);
        ASSERT_TRUE(keyboard->send({0x90, note, 0x64}));
        ASSERT_TRUE(keyboard->send({0x80, note, 0x00}));
        expected.push_back("90 " + hexBytes(&note, 1) + " 64");
        expected.push_back("80 " + hexBytes(&note, 1) + " 00");
    }
    ASSERT_TRUE(waitUntil([&] { return sink.messages().size() >= expected.size(); }, 20s))
        << sink.messages().size() << " arrived";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.messages(), expected);
}

TEST_F(MidiInEndToEnd, AnInputThatVanishesMidNoteLeavesNoNoteSounding) {
    startPlaying();
    ASSERT_TRUE(keyboard->send({0x90, 0x3C, 0x64}));
    ASSERT_TRUE(keyboard->send({0xB0, 0x40, 0x7F}));
    ASSERT_TRUE(session.waitForMessages(4, 5s));
    keyboard.reset();  // unplugged, mid-note, the pedal down
    ASSERT_TRUE(session.waitForMessages(6, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(after(2), (Messages{"90 3C 64", "B0 40 7F", "80 3C 40", "B0 40 00"}));
    // The program goes on, and closes as ever.
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
}

class BuiltInSynthEndToEnd : public EndToEnd {
  protected:
    double heldA4Pitch(const std::string& tone) {
        const std::string wav = session.path("out.wav");
        std::filesystem::remove(wav);
        session.writeSettings(
            "[synth]\r\nsoundfont=/usr/share/sounds/sf2/TimGM6mb.sf2\r\naudio.driver=file\r\n"
            "audio.file.name=" +
            wav + "\r\n[dev]\r\ndev_num=0\r\ngakki=内蔵GSシンセサイザー\r\n" + tone);
        EXPECT_TRUE(session.startProgram()) << session.programLog();
        EXPECT_TRUE(session.xdotool({"keydown", "h"}));
        std::this_thread::sleep_for(1800ms);
        EXPECT_TRUE(session.xdotool({"keyup", "h"}));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(session.closeMainWindow().has_value());
        const Sound sound = readWav(wav);
        std::size_t onset = 0;
        while (onset < sound.samples.size() && std::abs(sound.samples[onset]) < 0.01f) {
            ++onset;
        }
        const double start = static_cast<double>(onset) / sound.sampleRate;
        EXPECT_LT(start + 1.3, static_cast<double>(sound.samples.size()) / sound.sampleRate)
            << "the held note is in the file";
        return sound.slice(start + 0.3, start + 1.3).peakFrequency(420, 460);
    }
};

TEST_F(BuiltInSynthEndToEnd, AStoredJustTuningLowersTheHeldA4By16Cents) {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
        GTEST_SKIP() << "the test SoundFont is not installed (Debian: timgm6mb-soundfont)";
    }
    const double plain = heldA4Pitch("");
    const double tuned = heldA4Pitch(JUST_TONE);
    EXPECT_NEAR(cents(plain, tuned), -16.0, 1.0) << plain << " Hz, then " << tuned << " Hz";
}

}  // namespace
}  // namespace tonvel::test
