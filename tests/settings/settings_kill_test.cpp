#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "settings/settings_file.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;

SettingsFile store(const std::string& path, char fill) {
    SettingsFile s(path);
    // Large enough that a write takes a while and can be cut in the middle.
    for (int i = 0; i < 2000; ++i) {
        s.writeString("section" + std::to_string(i % 7), "key" + std::to_string(i),
                      std::string(100, fill));
    }
    return s;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SettingsWrite, AKillAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    char pattern[] = "/tmp/tonvel-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string path = (dir / "tonvel.ini").string();
    const SettingsFile first = store(path, 'a');
    const SettingsFile second = store(path, 'b');
    ASSERT_TRUE(first.save());

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 4000);
    int cutWhileWriting = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (bool b = true;; b = !b) {
                (b ? second : first).save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = slurp(path);
        ASSERT_TRUE(now == first.text() || now == second.text())
            << "round " << round << ": a cut file of " << now.size() << " bytes";
        // What a cut write left is cleared by the next save, the next round's child's.
        for (const auto& entry : fs::directory_iterator(dir)) {
            cutWhileWriting += entry.path().filename() != "tonvel.ini" ? 1 : 0;
        }
    }
    // Some kills should have landed in the middle of a write for the test to mean anything.
    EXPECT_GT(cutWhileWriting, 0);
    ASSERT_TRUE(first.save());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file of a killed save stays behind";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tonvel
