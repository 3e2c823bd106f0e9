// A proper install: cmake --install into a prefix of the test's own, the desktop entry and the
// AppStream data validated, and the installed program run by an ordinary user from a prefix it
// cannot write, keeping its settings in that user's configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/child_process.h"
#include "support/e2e_session.h"

#ifndef TONVEL_BUILD_DIR
#error "TONVEL_BUILD_DIR names the build folder to install from"
#endif

namespace tonvel::test {
namespace {

namespace fs = std::filesystem;

constexpr int NOBODY = 65534;

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tonvel-install-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_prefix = fs::path(pattern) / "prefix";
        ASSERT_TRUE(
            runCommand({"cmake", "--install", TONVEL_BUILD_DIR, "--prefix", m_prefix.string()}, {},
                       std::chrono::seconds(60)))
            << "cmake --install failed";
    }
    void TearDown() override {
        if (!m_prefix.empty()) {
            fs::permissions(m_prefix.parent_path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(m_prefix.parent_path());
        }
    }
    fs::path m_prefix;
};

TEST_F(Install, PlacesTheProgramItsDesktopEntryIconsAppStreamDataAndTranslations) {
    for (const char* file :
         {"bin/tonvel", TONVEL_INSTALL_LIBDIR "/tonvel/tonvel-synth.so",
          "share/applications/org.tonvel.Tonvel.desktop",
          "share/metainfo/org.tonvel.Tonvel.metainfo.xml",
          "share/icons/hicolor/scalable/apps/tonvel.svg",
          "share/icons/hicolor/16x16/apps/tonvel.png", "share/icons/hicolor/48x48/apps/tonvel.png",
          "share/icons/hicolor/256x256/apps/tonvel.png",
          "share/tonvel/translations/tonvel_en.qm"}) {
        EXPECT_TRUE(fs::is_regular_file(m_prefix / file)) << file;
    }
    ASSERT_TRUE(onPath("desktop-file-validate")) << "Debian: desktop-file-utils";
    ASSERT_TRUE(onPath("appstreamcli")) << "Debian: appstream";
    EXPECT_TRUE(runCommand({"desktop-file-validate",
                            (m_prefix / "share/applications/org.tonvel.Tonvel.desktop").string()}));
    EXPECT_TRUE(
        runCommand({"appstreamcli", "validate", "--no-net",
                    (m_prefix / "share/metainfo/org.tonvel.Tonvel.metainfo.xml").string()}));
}

// The desktop opens MIDI files and Scala's scales and mappings in Tonvel: the caches a package's
// triggers build from the installed files name it for each type, and Scala's endings get types
// of their own that yield to any type the system gives them.
TEST_F(Install, TellsTheDesktopWhichFilesItOpens) {
    const fs::path share = m_prefix / "share";
    ASSERT_TRUE(fs::is_regular_file(share / "mime/packages/org.tonvel.Tonvel.xml"));
    ASSERT_TRUE(onPath("update-mime-database")) << "Debian: shared-mime-info";
    ASSERT_TRUE(onPath("update-desktop-database")) << "Debian: desktop-file-utils";
    // Beside the system's own types, as on a desktop.
    fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml",
                  share / "mime/packages/freedesktop.org.xml");
    ASSERT_TRUE(runCommand({"update-mime-database", (share / "mime").string()}, {},
                           std::chrono::seconds(60)));
    std::ifstream globs(share / "mime/globs2");
    const std::string table{std::istreambuf_iterator<char>(globs),
                            std::istreambuf_iterator<char>()};
    EXPECT_NE(table.find("\n40:text/x-scala-scale:*.scl\n"), std::string::npos) << table.size();
    EXPECT_NE(table.find("\n40:text/x-scala-keymap:*.kbm\n"), std::string::npos);
    EXPECT_NE(table.find(":audio/midi:*.mid\n"), std::string::npos);

    ASSERT_TRUE(runCommand({"update-desktop-database", (share / "applications").string()}));
    std::ifstream cache(share / "applications/mimeinfo.cache");
    const std::string opens{std::istreambuf_iterator<char>(cache),
                            std::istreambuf_iterator<char>()};
    for (const char* type :
         {"audio/midi", "audio/x-midi", "text/x-scala-scale", "text/x-scala-keymap"}) {
        EXPECT_NE(opens.find(std::string("\n") + type + "=org.tonvel.Tonvel.desktop;\n"),
                  std::string::npos)
            << type << "\n"
            << opens;
    }
    std::ifstream entry(share / "applications/org.tonvel.Tonvel.desktop");
    const std::string desktop{std::istreambuf_iterator<char>(entry),
                              std::istreambuf_iterator<char>()};
    EXPECT_NE(desktop.find("\nExec=tonvel %f\n"), std::string::npos) << "the file is handed on";
}

TEST_F(Install, AnInstalledProgramKeepsItsSettingsInTheUsersConfigurationFolder) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "running the program as another user needs root";
    }
    if (const std::string missing = E2ESession::missingTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // The prefix belongs to root and is read-only; the user's home is the user's own.
    for (const auto& entry : fs::recursive_directory_iterator(m_prefix)) {
        fs::permissions(entry.path(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const fs::path home = m_prefix.parent_path() / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), NOBODY, NOBODY), 0);
    fs::permissions(m_prefix.parent_path(), fs::perms::others_exec, fs::perm_options::add);

    E2ESession session;
    ASSERT_TRUE(session.startServices()) << session.failure();
    E2ESession::Launch launch;
    launch.executable = (m_prefix / "bin/tonvel").string();
    launch.uid = NOBODY;
    launch.env = {{"HOME", home.string()},
                  {"XDG_CONFIG_HOME", (home / ".config").string()},
                  {"XDG_RUNTIME_DIR", home.string()}};
    // The user reaches no sound output here (the JACK server is root's, and there is no sound
    // server or card): the built-in synthesizer does not open, and says so in one box.
    launch.boxes = 1;
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();

    EXPECT_FALSE(fs::exists(m_prefix / "bin/tonvel.ini"));
    // The built-in synthesizer's module was found in the installed tree (its sound output is
    // what a user without a sound server lacks).
    EXPECT_EQ(session.programLog().find("could not be loaded"), std::string::npos)
        << session.programLog();
    const fs::path settings = home / ".config/tonvel/tonvel.ini";
    ASSERT_TRUE(fs::is_regular_file(settings)) << session.programLog();
    std::ifstream in(settings, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.rfind("[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("[dev]\r\ndev_num=0\r\n"), std::string::npos) << text;
}

// The Debian package, installed by tools/package --check: the installed program answers without
// a display, exports a tuning and plays a key into a JACK sink, keeping its settings at home.
TEST(InstalledPackage, AnswersExportsAndPlaysAKeyIntoJack) {
    const char* installed = std::getenv("TONVEL_INSTALLED");
    if (installed == nullptr) {
        GTEST_SKIP() << "tools/package --check runs this against the installed package";
    }
    if (const std::string missing = E2ESession::missingTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    char pattern[] = "/tmp/tonvel-package-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    const std::map<std::string, std::string> env{{"HOME", home.string()},
                                                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                 {"XDG_RUNTIME_DIR", home.string()}};
    ChildProcess::Options options;
    options.env = env;
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    options.env["QT_QPA_PLATFORM"] = "";
    options.stdoutPath = (home / "out.txt").string();
    auto ran = [&](const std::vector<std::string>& arguments) {
        ChildProcess child(arguments, options);
        const auto status = child.wait(std::chrono::seconds(20));
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    ASSERT_TRUE(ran({installed, "--version"}));
    EXPECT_EQ(read(home / "out.txt").rfind("tonvel ", 0), 0u);
    ASSERT_TRUE(ran({installed, "--syx", (home / "et.syx").string()}));
    EXPECT_EQ(fs::file_size(home / "et.syx"), 22u) << "the one GS scale tuning of part 1";
    // Its texts render on any desktop, and the system's triggers took in its file types.
    EXPECT_NE(runCommand({"dpkg-query", "-W", "-f=${Depends}", "tonvel"})
                  .value_or("")
                  .find("fonts-ipafont-gothic | fonts-noto-cjk | fonts-vlgothic"),
              std::string::npos);
    EXPECT_NE(read("/usr/share/mime/globs2").find("\n40:text/x-scala-scale:*.scl\n"),
              std::string::npos);
    if (fs::exists("/usr/share/applications/mimeinfo.cache")) {
        EXPECT_NE(read("/usr/share/applications/mimeinfo.cache").find("org.tonvel.Tonvel.desktop"),
                  std::string::npos);
    }

    E2ESession session;
    ASSERT_TRUE(session.startServices()) << session.failure();
    fs::create_directories(home / ".config/tonvel");
    std::ofstream(home / ".config/tonvel/tonvel.ini", std::ios::binary)
        << "[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=0\r\n"
           "gakki=midi-monitor:input\r\n";
    E2ESession::Launch launch;
    launch.executable = installed;
    launch.env = env;
    ASSERT_TRUE(session.startProgram(launch)) << session.programLog();
    ASSERT_TRUE(session.waitForMessages(2, std::chrono::seconds(10))) << session.programLog();
    ASSERT_TRUE(session.click(14 * 25 + 7, 100));  // middle C, low on the white key
    ASSERT_TRUE(session.waitForMessages(4, std::chrono::seconds(5)));
    const auto received = session.received();
    EXPECT_EQ(received[2], "90 3C 64");
    EXPECT_EQ(received[3], "80 3C 7F");
    const auto status = session.closeMainWindow();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << session.programLog();
    EXPECT_NE(read(home / ".config/tonvel/tonvel.ini").find("[window]"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(installed).parent_path() / "tonvel.ini"))
        << "nothing beside the installed program";
    fs::remove_all(home);
}

}  // namespace
}  // namespace tonvel::test
