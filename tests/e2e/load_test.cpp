// The real program under load and under kills: many notes in bursts with nothing lost or kept,
// and kills around its settings writes with no cut file. TONVEL_SOAK=1 runs the full counts
// (20,000 notes, 100 kill rounds); the test run takes a tenth of them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "support/e2e_session.h"

namespace tonvel::test {
namespace {

using namespace std::chrono_literals;

const std::string TO_THE_DUMP =
    "[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=0\r\ngakki=midi-monitor:input\r\n";
constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Middle C's white key, low enough to miss the black keys (window coordinates).
constexpr int C4_X = 14 * 25 + 7;
constexpr int C4_Y = 100;

// The tuning window as the menu opens it under Xvfb without a window manager: the menu's
// second item, then its "適用" button (window coordinates).
constexpr int MENU_X = 15;
constexpr int MENU_Y = 10;
constexpr int TUNING_ITEM_X = 250 - 193;
constexpr int TUNING_ITEM_Y = 210 - 159;
constexpr int APPLY_X = 176 + 45;
constexpr int APPLY_Y = 440 + 12;

bool soak() {
    const char* value = std::getenv("TONVEL_SOAK");
    return value != nullptr && std::string(value) == "1";
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class Load : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string missing = E2ESession::missingTools(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(session.startServices()) << session.failure();
    }

    bool waitForAll(std::size_t count) {
        // The dump grows long: look at it a few times a second, not fifty.
        return waitUntil([&] { return session.received().size() >= count; }, 60s, 250ms);
    }

    /// Opens the tuning window by the menu, as a user does; a click that came too early for
    /// the menu is made again.
    bool openTuningWindow() {
        const std::string main = session.window();
        for (int attempt = 0; attempt < 3; ++attempt) {
            session.xdotool({"mousemove", "--window", main, std::to_string(MENU_X),
                             std::to_string(MENU_Y), "click", "1"});
            std::this_thread::sleep_for(400ms);
            session.xdotool({"mousemove", "--window", main, std::to_string(TUNING_ITEM_X),
                             std::to_string(TUNING_ITEM_Y), "click", "1"});
            if (waitUntil(
                    [&] {
                        const auto found = runCommand(
                            {"xdotool", "search", "--onlyvisible", "--name", "^調律の設定$"},
                            {{"DISPLAY", session.display()}});
                        m_tuningWindow = found ? found->substr(0, found->find('\n')) : "";
                        return !m_tuningWindow.empty();
                    },
                    3s, 100ms)) {
                return true;
            }
            session.xdotool({"key", "Escape"});
        }
        return false;
    }

    E2ESession session;
    std::string m_tuningWindow;
};

TEST_F(Load, NotesByKeysAndClicksInBurstsAllEndAndTheMemoryStaysFlat) {
    const int notes = soak() ? 20000 : 2000;
    constexpr int BURST = 200;
    session.writeSettings(TO_THE_DUMP);
    E2ESession::Launch launch;
    // The sanitizers' quarantine of freed memory would read as growth.
    launch.env = {{"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=1"}};
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    ASSERT_TRUE(waitForAll(2));
    std::size_t expected = 2;
    // Letters in turn, never the same twice running, so that no press looks like a repeat.
    const std::vector<std::string> letters{"a", "s", "d", "f", "g", "h", "j", "k"};
    long rssAfterWarmUp = 0;
    for (int played = 0, burst = 0; played < notes; played += BURST, ++burst) {
        if (burst % 2 == 0) {
            std::vector<std::string> args{"key", "--delay", "1"};
            for (int i = 0; i < BURST; ++i) {
                args.push_back(letters[static_cast<std::size_t>(i) % letters.size()]);
            }
            ASSERT_TRUE(session.xdotool(args));
            expected += 3 * BURST;  // a note-on and the two note-offs of each key-up
        } else {
            ASSERT_TRUE(session.xdotool({"mousemove", "--window", session.window(),
                                         std::to_string(C4_X), std::to_string(C4_Y), "click",
                                         "--repeat", std::to_string(BURST), "--delay", "2", "1"}));
            expected += 2 * BURST;
        }
        ASSERT_TRUE(waitForAll(expected))
            << "burst " << burst << ": " << session.received().size() << " of " << expected;
        if (burst == 1) {
            rssAfterWarmUp = residentKilobytes(session.programPid());
        }
    }
    const long rssAtEnd = residentKilobytes(session.programPid());
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> all = session.received();
    EXPECT_EQ(all.size(), expected) << "nothing more than the notes";
    std::map<std::string, int> sounding;
    int noteOns = 0;
    for (std::size_t i = 2; i < all.size(); ++i) {
        const std::string& m = all[i];
        const std::string note = m.substr(3, 2);
        if (m.rfind("90 ", 0) == 0) {
            ++sounding[note];
            ++noteOns;
        } else if (m.rfind("80 ", 0) == 0) {
            sounding[note] = 0;
        }
    }
    EXPECT_EQ(noteOns, notes);
    for (const auto& [note, count] : sounding) {
        EXPECT_EQ(count, 0) << "note " << note << " is left sounding";
    }
    EXPECT_LT(rssAtEnd - rssAfterWarmUp, 8 * 1024)
        << "resident memory grew from " << rssAfterWarmUp << " kB to " << rssAtEnd << " kB";
    ASSERT_TRUE(session.closeMainWindow().has_value());
}

TEST_F(Load, KillsAroundTheCloseAndTheTuningWindowsApplyNeverLeaveACutFile) {
    const int rounds = soak() ? 100 : 4;
    if (!std::filesystem::exists(SMALL_SOUND_FONT)) {
        GTEST_SKIP() << "the test SoundFont is not installed (Debian: timgm6mb-soundfont)";
    }
    // A JACK client killed in the middle can leave a --sync server stuck: the program plays into
    // its built-in synthesizer, which writes a file, and finds no JACK server at all.
    E2ESession::Launch launch;
    launch.env = {{"JACK_DEFAULT_SERVER", "tonvel-test-none"}};
    const std::string initial =
        "[synth]\r\nsoundfont=" + std::string(SMALL_SOUND_FONT) +
        "\r\naudio.driver=file\r\naudio.file.name=" + session.path("out.wav") +
        "\r\n[dev]\r\ndev_num=0\r\ngakki=内蔵GSシンセサイザー\r\n"

        "[tone]\r\nc=0\r\nc+=-8\r\nd=4\r\nd+=16\r\ne=-14\r\nf=-2\r\n"
        "f+=-10\r\ng=2\r\ng+=14\r\na=-16\r\na+=14\r\nb=-12\r\n";
    session.writeSettings(initial);
    std::mt19937 random(2026);
    int killedInTime = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
        const bool apply = round % 2 == 1;
        std::chrono::milliseconds delay{0};
        if (apply) {
            ASSERT_TRUE(openTuningWindow()) << session.programLog();
            ASSERT_TRUE(
                session.xdotool({"mousemove", "--window", m_tuningWindow, std::to_string(APPLY_X),
                                 std::to_string(APPLY_Y), "click", "1"}));
            // The data set goes out after 300 ms and 1000 ms more pass before the write.
            delay =
                std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 1700)(random));
            std::this_thread::sleep_for(delay);
        } else {
            ASSERT_TRUE(session.requestClose());
            delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random));
            std::this_thread::sleep_for(delay);
            killedInTime += session.programPid() > 0 && ::kill(session.programPid(), 0) == 0;
            session.signalProgram(SIGKILL);
        }
        if (apply) {
            killedInTime += ::kill(session.programPid(), 0) == 0;
            session.signalProgram(SIGKILL);
        }
        const std::string now = session.readSettings();
        const bool whole =
            now == initial || (now.size() > initial.size() / 2 && now.ends_with("\r\n\r\n") &&
                               now.find("[tone]\r\nc=0\r\n") != std::string::npos &&
                               now.find("b=-12\r\n") != std::string::npos);
        ASSERT_TRUE(whole) << "a cut file after a kill " << delay.count() << " ms in:\n" << now;
    }
    EXPECT_GT(killedInTime, 0) << "no kill came before the program's own end";
    // One orderly run afterwards leaves the settings file alone in its folder.
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    ASSERT_TRUE(session.closeMainWindow().has_value());
    for (const auto& entry : std::filesystem::directory_iterator(session.path("."))) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
    }
}

}  // namespace
}  // namespace tonvel::test
