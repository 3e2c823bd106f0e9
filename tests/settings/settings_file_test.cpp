/*
 * Checks the settings store end to end: parsing one integer value, loading, reading and rewriting
 * its text, saving it on disk, and choosing where the file lives. The in-memory tests feed text
 * through loadText and compare text(), the canonical form with CRLF line ends and a blank line
 * after each section. The on-disk tests each get a fresh folder under /tmp and inspect everything
 * a save leaves there, including temporary files named after the settings file. The path tests
 * call the functions that place the file beside the executable or in the configuration folder.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "settings/settings_location.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;

// One parse expectation: the text and the value it gives, or nullopt where the whole text is not a
// valid 32-bit integer.
struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

// The bounds are exact. 2147483647 and -2147483648 parse, but one past either gives nullopt, and
// so does 0x80000000, so hexadecimal is not read as an unsigned bit pattern. Writing -2147483647 -
// 1 gives the lowest value without a literal that is too large for int.
TEST(SettingsInteger, ParsesDecimalAndBothHexadecimalForms) {
    const IntegerCase cases[] = {
        {"0", 0},
        {"197", 197},
        {"-8", -8},
        {"+5", 5},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"$ff", 255},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x1G", std::nullopt},
        {"--5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quoted text in the failure message shows which case failed, even the case with no
        // characters.
        EXPECT_EQ(parseSettingsInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

// Sections and keys match in any letter case. A missing key, a missing section or a value that
// does not parse gives back the default the caller passes in.
TEST(SettingsFile, ReadsIgnoringCaseAndFallsBackToDefaults) {
    SettingsFile s;
    s.loadText("[Dev]\r\nDev_num=2\r\n[window]\r\ntop=0x10\r\nheight=abc\r\n");
    EXPECT_EQ(s.readInteger("dev", "dev_num", 0), 2);
    EXPECT_EQ(s.readInteger("DEV", "DEV_NUM", 0), 2);
    EXPECT_EQ(s.readInteger("window", "top", 159), 16);
    // height=abc is present, but it fails parseSettingsInteger, so the call returns the default
    // 197 rather than zero.
    EXPECT_EQ(s.readInteger("window", "height", 197), 197);
    EXPECT_EQ(s.readInteger("window", "width", 793), 793);
    EXPECT_EQ(s.readInteger("missing", "top", 7), 7);
    EXPECT_EQ(s.readString("dev", "gakki", "none"), "none");
}

// Loading trims spaces and tabs around section names, keys and values, and accepts LF, CR and CRLF
// line ends. It drops comment lines, blank lines and anything before the first section.
TEST(SettingsFile, LoadingTrimsDropsCommentsAndKeepsLinesWithoutEquals) {
    SettingsFile s;
    s.loadText(
        "stray=1\n"  // before the first section: dropped
        "; a comment\r"
        "  [ window ]  \n"
        "\t Height =  300 \r\n"
        "; another\r\n"
        "\r\n"
        "no equals here\n"
        "key=a=b\n"
        "[dev]\n"
        "gakki=My Synth");
    EXPECT_EQ(s.readInteger("window", "height", 0), 300);
    // Only the first equals sign splits a line, so key=a=b keeps a=b as its value.
    EXPECT_EQ(s.readString("window", "key", ""), "a=b");
    // The line with no equals sign is kept verbatim in its section. Height keeps the spelling it
    // was loaded with, and every line is written back with CRLF.
    EXPECT_EQ(s.text(),
              "[window]\r\nHeight=300\r\nno equals here\r\nkey=a=b\r\n\r\n"
              "[dev]\r\ngakki=My Synth\r\n\r\n");
}

TEST(SettingsFile, AValueWithLineBreaksStaysOneLine) {
    SettingsFile s;
    // Each line break in a value becomes spaces (\r\n gives two, \n gives one), and the outer
    // spaces are trimmed. The value therefore cannot open a new section or key when the text is
    // read back.
    s.writeString("dev", "gakki", " Synth\r\n[window]\nHeight=1 ");
    EXPECT_EQ(s.text(), "[dev]\r\ngakki=Synth  [window] Height=1\r\n\r\n");
    SettingsFile again;
    again.loadText(s.text());
    EXPECT_EQ(again.text(), s.text());
    // The embedded Height=1 stays inside the gakki value, so window has no height key and the
    // default comes back.
    EXPECT_EQ(again.readInteger("window", "height", 197), 197);
}

// Writing an existing key replaces its line in place, using the spelling of the write, so Dev_num
// becomes dev_num. The section keeps its own spelling, [Dev]. A new key is appended at the end of
// its section, and a new section at the end of the text.
TEST(SettingsFile, WritesReplaceInPlaceWithTheNewKeySpellingAndAppendOtherwise) {
    SettingsFile s;
    s.loadText("[Dev]\r\nDev_num=2\r\ngakki=A\r\n[window]\r\nheight=300\r\nwidth=10\r\n");
    s.writeInteger("dev", "dev_num", 5);
    s.writeInteger("window", "Height", 197);
    s.writeString("window", "Extra", "x y");
    s.writeInteger("tone", "c+", -8);
    EXPECT_EQ(s.text(),
              "[Dev]\r\ndev_num=5\r\ngakki=A\r\n\r\n"
              "[window]\r\nHeight=197\r\nwidth=10\r\nExtra=x y\r\n\r\n"
              "[tone]\r\nc+=-8\r\n\r\n");
    EXPECT_EQ(s.readInteger("tone", "C+", 0), -8);
}

// mkdtemp gives each test its own folder, and TearDown removes it with everything inside. Counting
// the folder's entries shows whether a save left any other file behind.
class SettingsFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array,
        // not a string literal.
        char pattern[] = "/tmp/tonvel-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Reads in binary so CR characters survive the comparison. A missing file gives an empty
    // string.
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
};

// A missing file loads as empty, and save creates it. An entry count of one shows that no other
// file remains after the save.
TEST_F(SettingsFileOnDisk, MissingFileGivesAnEmptyStoreAndSaveCreatesIt) {
    SettingsFile s((m_dir / "tonvel.ini").string());
    s.load();
    EXPECT_EQ(s.text(), "");
    s.writeInteger("window", "Height", 197);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(slurp(m_dir / "tonvel.ini"), "[window]\r\nHeight=197\r\n\r\n");
    EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

// save writes the whole of text(), so the leading comment that load dropped is gone from disk.
TEST_F(SettingsFileOnDisk, SaveReplacesTheWholeFileAndDropsComments) {
    const fs::path path = m_dir / "tonvel.ini";
    std::ofstream(path, std::ios::binary) << "; mine\r\n[window]\r\ntop=1\r\n";
    SettingsFile s(path.string());
    s.load();
    ASSERT_TRUE(s.save());
    EXPECT_EQ(slurp(path), "[window]\r\ntop=1\r\n\r\n");
}

TEST_F(SettingsFileOnDisk, AFileThatCannotBeWrittenFailsAndLeavesNothingBehind) {
    // A folder in the file's place cannot be replaced by a file.
    const fs::path path = m_dir / "tonvel.ini";
    fs::create_directory(path);
    SettingsFile s(path.string());
    s.load();
    s.writeInteger("window", "Top", 1);
    // save returns false here. The folder must still be a folder and the only entry, so the failed
    // save removes its own temporary file.
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(entries(), 1u);

    // A missing parent folder also makes save return false.
    SettingsFile nowhere((m_dir / "no-such-folder" / "tonvel.ini").string());
    EXPECT_FALSE(nowhere.save());
}

TEST_F(SettingsFileOnDisk, ALinkStaysALinkAndItsTargetTakesTheNewContents) {
    fs::create_directory(m_dir / "dotfiles");
    std::ofstream(m_dir / "dotfiles" / "tonvel.ini", std::ios::binary) << "[old]\r\n";
    // The mode is set to 0600 so the check below can tell that the target kept its mode through
    // the save.
    fs::permissions(m_dir / "dotfiles" / "tonvel.ini", fs::perms(0600));
    // A relative link to a relative link, as dotfile managers make them.
    fs::create_symlink("dotfiles/tonvel.ini", m_dir / "middle.ini");
    fs::create_symlink("middle.ini", m_dir / "tonvel.ini");
    SettingsFile s((m_dir / "tonvel.ini").string());
    s.load();
    s.writeInteger("window", "Top", 1);
    ASSERT_TRUE(s.save());
    EXPECT_TRUE(fs::is_symlink(m_dir / "tonvel.ini"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "middle.ini"));
    // The [old] section has no keys, but it survives load and gains the canonical blank line
    // before the new section.
    EXPECT_EQ(slurp(m_dir / "dotfiles" / "tonvel.ini"), "[old]\r\n\r\n[window]\r\nTop=1\r\n\r\n");
    EXPECT_EQ(fs::status(m_dir / "dotfiles" / "tonvel.ini").permissions(), fs::perms(0600))
        << "the file keeps its permissions";
    // Three entries: the two links and the dotfiles folder. No temporary file remains.
    EXPECT_EQ(entries(), 3u);
}

TEST_F(SettingsFileOnDisk, TemporaryFilesOfEndedSavesAreRemovedAndOthersLeftAlone) {
    // A child that exits at once, once reaped, gives a process id known to have ended.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const std::string base = (m_dir / "tonvel.ini.tmp-").string();
    // Both names must be gone after the save. One has a suffix with no process id, and the other
    // carries the ended child's id.
    const std::vector<std::string> stale{base + "AbC123", base + std::to_string(ended) + "-XyZ789"};
    // These must survive the save: a temporary file whose id is process 1, one belonging to
    // another settings file, and a name after .tmp- that is not of the temporary form.
    const std::vector<std::string> kept{base + "1-Live00",  // a running process's save
                                        (m_dir / "other.ini.tmp-AbC123").string(),
                                        base + "notes.txt"};
    for (const auto& name : stale) {
        std::ofstream(name) << "cut";
    }
    for (const auto& name : kept) {
        std::ofstream(name) << "not ours to remove";
    }
    SettingsFile s((m_dir / "tonvel.ini").string());
    ASSERT_TRUE(s.save());
    for (const auto& name : stale) {
        EXPECT_FALSE(fs::exists(name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(name)) << name;
    }
}

TEST_F(SettingsFileOnDisk, AFileTheUserCannotReadIsNeverWrittenOver) {
    // Dropping to another user needs root, so the test is skipped otherwise.
    if (::getuid() != 0) {
        GTEST_SKIP() << "running as another user needs root";
    }
    constexpr uid_t NOBODY = 65534;
    // The program's folder and its unreadable settings belong to the user.
    const fs::path program = m_dir / "program";
    const fs::path config = m_dir / "config";
    fs::create_directories(program);
    fs::create_directories(config);
    std::ofstream(program / "tonvel.ini", std::ios::binary) << "[tone]\r\nc=5\r\n";
    // With no permissions at all, the owner cannot read the file, so openSettings has to report it
    // and fall back.
    fs::permissions(program / "tonvel.ini", fs::perms::none);
    // The nobody user needs search permission on the test folder to reach program and config
    // inside it.
    fs::permissions(m_dir, fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& p : {program, program / "tonvel.ini", config}) {
        ASSERT_EQ(::chown(p.c_str(), NOBODY, NOBODY), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // setgid must come before setuid, because once the uid is dropped the process can no
        // longer change its gid. Exit code 10 marks that failure.
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
            ::_exit(10);
        }
        // Two runs. The first must fall back and save there. The second must read Top=7 back from
        // the fallback while still reporting the unreadable file.
        for (int run = 0; run < 2; ++run) {
            OpenedSettings opened = openSettings((program / "tonvel").string(), config.string());
            const bool fellBack = opened.unreadablePath == (program / "tonvel.ini").string() &&
                                  opened.file.path() == (config / "tonvel.ini").string();
            // The second run finds what the first one kept in the fallback.
            const bool kept = run == 0 || opened.file.readInteger("window", "Top", 0) == 7;
            opened.file.writeInteger("window", "Top", 7);
            // Exit codes 20 and 21 tell which run failed, and the parent prints the code.
            if (!fellBack || !kept || !opened.file.save()) {
                ::_exit(20 + run);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    // Even a save by the fallen-back store must leave the unreadable original byte for byte.
    EXPECT_EQ(slurp(program / "tonvel.ini"), "[tone]\r\nc=5\r\n") << "the user's file is as it was";
    EXPECT_EQ(slurp(config / "tonvel.ini"), "[window]\r\nTop=7\r\n\r\n");
}

// A file larger than any the program writes is not read at all: kept as it is, like a file
// that cannot be read, with the settings going to the fallback. One of the most bytes is read.
TEST_F(SettingsFileOnDisk, AFileLargerThanTheMostIsKeptAndTheSettingsGoToTheFallback) {
    const fs::path program = m_dir / "program";
    const fs::path config = m_dir / "config";
    fs::create_directories(program);
    const std::string head = "[window]\r\nTop=7\r\n";
    const std::string tail = "[dev]\r\nmap=9\r\n";
    struct Case {
        std::size_t size;
        bool read;
    };
    // The cases are exactly the limit, one byte past it, and 4 MiB. The filler needs size minus 33
    // semicolons: the head is 17 bytes, the tail 14, and the filler's CRLF 2. The two sections sit
    // at the file's two ends, so reading only part of the file would lose the tail.
    for (const Case c :
         {Case{SETTINGS_FILE_MOST_BYTES, true}, Case{SETTINGS_FILE_MOST_BYTES + 1, false},
          Case{std::size_t{4} << 20, false}}) {
        // A comment line fills the file between its first and last section.
        const std::string text =
            head + std::string(c.size - head.size() - tail.size() - 2, ';') + "\r\n" + tail;
        ASSERT_EQ(text.size(), c.size);
        std::ofstream(program / "tonvel.ini", std::ios::binary) << text;
        // Removing config each round means an earlier oversized case's fallback file cannot be
        // read, and the expected fallback text stays exactly one key.
        fs::remove_all(config);

        OpenedSettings opened = openSettings((program / "tonvel").string(), config.string());
        EXPECT_EQ(opened.file.readInteger("window", "top", 159), c.read ? 7 : 159) << c.size;
        EXPECT_EQ(opened.file.readInteger("dev", "map", 4), c.read ? 9 : 4) << c.size;
        EXPECT_EQ(opened.unreadablePath, c.read ? "" : (program / "tonvel.ini").string()) << c.size;
        EXPECT_EQ(opened.file.path(), ((c.read ? program : config) / "tonvel.ini").string());
        opened.file.writeInteger("window", "Left", 5);
        ASSERT_TRUE(opened.file.save());
        if (!c.read) {
            EXPECT_EQ(slurp(program / "tonvel.ini"), text) << "the large file is as it was";
            EXPECT_EQ(slurp(config / "tonvel.ini"), "[window]\r\nLeft=5\r\n\r\n");
        } else {
            // Left is appended after Top in window, and the filler comment line is dropped on
            // save.
            EXPECT_EQ(slurp(program / "tonvel.ini"),
                      "[window]\r\nTop=7\r\nLeft=5\r\n\r\n[dev]\r\nmap=9\r\n\r\n");
        }
    }
}

// The backends' section, however long, comes whole: every key once, in the file's order, the
// first of two alike (in any letter case) winning.
TEST(SettingsFile, ASectionsEntriesComeInOrderWithTheFirstOfTwoKeysAlike) {
    // Gain plus 40000 k keys make 40001 entries. Keys come back in lowercase. The later gain and
    // K7 repeat earlier keys in another case and are dropped, and later=1 under the second [SYNTH]
    // header is not among the entries.
    std::string text = "[synth]\r\nGain=0.5\r\nno equals\r\n";
    for (int i = 0; i < 40000; ++i) {
        text += "k" + std::to_string(i) + "=" + std::to_string(i % 7) + "\r\n";
    }
    text += "gain=1.0\r\nK7=x\r\n[SYNTH]\r\nlater=1\r\n";
    SettingsFile s;
    s.loadText(text);
    const auto entries = s.sectionEntries("Synth");
    ASSERT_EQ(entries.size(), 40001u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"gain", "0.5"}));
    // Index 8 is k7, after gain and k0 to k6. Its value is 7 % 7, which is 0. The last entry,
    // k39999, holds 39999 % 7, which is 1.
    EXPECT_EQ(entries[8], (std::pair<std::string, std::string>{"k7", "0"}));
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>{"k39999", "1"}));
}

// The fallback is the same file name in the configuration folder. When the file already is there,
// or no configuration folder is given, -fallback is added to the name beside it.
TEST(SettingsPath, AnUnreadableFileFallsBackToTheConfigurationFolderOrBesideItself) {
    EXPECT_EQ(fallbackSettingsPath("/opt/t/tonvel.ini", "/home/u/.config/tonvel"),
              "/home/u/.config/tonvel/tonvel.ini");
    EXPECT_EQ(fallbackSettingsPath("/home/u/.config/tonvel/tonvel.ini", "/home/u/.config/tonvel"),
              "/home/u/.config/tonvel/tonvel-fallback.ini");
    EXPECT_EQ(fallbackSettingsPath("/opt/t/tonvel.ini", ""), "/opt/t/tonvel-fallback.ini");
}

// Only the extension after the last dot of the file name is replaced, so a dot in a folder name is
// left alone.
TEST(SettingsPath, IsTheExecutablesNameWithIniAsExtension) {
    EXPECT_EQ(settingsPathForExecutable("/opt/tonvel/tonvel"), "/opt/tonvel/tonvel.ini");
    EXPECT_EQ(settingsPathForExecutable("/midi/play.exe"), "/midi/play.ini");
    EXPECT_EQ(settingsPathForExecutable("/a.b/tonvel"), "/a.b/tonvel.ini");
    EXPECT_EQ(settingsPathForExecutable("/x/tonvel.bin.x"), "/x/tonvel.bin.ini");
}

// /tmp is writable, so the file stays beside the program. A folder that does not exist counts as
// not writable.
TEST(SettingsPath, MovesToTheConfigurationFolderWhereTheExecutablesFolderIsNotWritable) {
    EXPECT_EQ(chooseSettingsPath("/tmp/tonvel", "/home/u/.config/tonvel"), "/tmp/tonvel.ini");
    EXPECT_EQ(chooseSettingsPath("/no/such/folder/tonvel", "/home/u/.config/tonvel"),
              "/home/u/.config/tonvel/tonvel.ini");
    // Installed in the system's folders, even root keeps its settings at home: a file beside the
    // program would outlive its package.
    EXPECT_EQ(chooseSettingsPath("/usr/bin/tonvel", "/root/.config/tonvel"),
              "/root/.config/tonvel/tonvel.ini");
    EXPECT_EQ(chooseSettingsPath("/usr/local/bin/tonvel", "/root/.config/tonvel"),
              "/root/.config/tonvel/tonvel.ini");
}

}  // namespace
}  // namespace tonvel
