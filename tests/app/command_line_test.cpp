// The command-line export: the bytes of every form, and a refusal that writes nothing and says
// in one line what is wrong and where.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/version.h"
#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "tuning/scala.h"
#include "tuning/temperament_analysis.h"
#include "tuning/tuning_format.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;

const std::string MEANTONE_SCL =
    "! meanquar.scl\n!\n1/4-comma meantone scale. Pietro Aaron's temperament (1523)\n 12\n!\n"
    " 76.04900\n 193.15686\n 310.26371\n 5/4\n 503.42157\n 579.47057\n 696.57843\n 25/16\n"
    " 889.73529\n 1006.84314\n 1082.89214\n 2/1\n";

// Each test gets a folder of its own, named by process id and test name so that parallel runs do
// not share files. It starts holding meanquar.scl and is removed whole in TearDown.
class SyxCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("tonvel-syx-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        write("meanquar.scl", MEANTONE_SCL);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    /// The stored settings the command reads, as a file with this text would give them.
    static std::function<SettingsFile()> storedAs(const std::string& stored) {
        return [stored] {
            SettingsFile settings;
            settings.loadText(stored);
            return settings;
        };
    }
    // The program's name goes first, as argv[0] does. errors is cleared so each check sees only
    // this run's text, and -1 stands for a run that gave no status.
    int run(std::vector<std::string> arguments, const std::string& stored = {}) {
        arguments.insert(arguments.begin(), "tonvel");
        errors.str({});
        return runSyxCommand(arguments, storedAs(stored), errors).value_or(-1);
    }

    fs::path m_dir;
    std::ostringstream errors;
};

TEST_F(SyxCommand, WritesWhatTheWindowWouldSendInEachForm) {
    const struct {
        std::vector<std::string> options;
        double hertz;
        TuningFormat format;
    } cases[] = {
        {{"--format", "gs"}, 440.0, TuningFormat::Gs},
        {{}, 440.0, TuningFormat::Gs},
        {{"--format", "mts1", "--reference", "442"}, 442.0, TuningFormat::Mts1},
        {{"--format", "mts2", "--reference", "415.3"}, 415.3, TuningFormat::Mts2},
        {{"--format", "XG"}, 440.0, TuningFormat::Xg},
    };
    // Each case compares the file with the bytes the window's path would give: importScala with
    // root 2 for "--root D", then tuningMessages. A case without --format expects GS at 440 Hz.
    for (const auto& c : cases) {
        std::vector<std::string> arguments{
            "--syx", path("out.syx"), "--scl", path("meanquar.scl"), "--root", "D"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(arguments), 0) << errors.str();
        EXPECT_EQ(errors.str(), "");
        const auto meantone =
            std::get<ScalaTuning>(importScala(MEANTONE_SCL, std::nullopt, 2, c.hertz, c.format));
        EXPECT_EQ(
            read("out.syx"),
            syxBytes(tuningMessages({meantone.whole, meantone.fine, c.hertz, false, c.format})));
    }
    // A mapping moves the root and the reference as in the window.
    write("baroque.kbm", "0\n0\n127\n60\n69\n415.3\n12\n");
    ASSERT_EQ(run({"--syx", path("m.syx"), "--scl", path("meanquar.scl"), "--kbm",
                   path("baroque.kbm"), "--root", "D"}),
              0);
    const auto onC = std::get<ScalaTuning>(importScala(MEANTONE_SCL, std::nullopt, 0, 440.0));
    EXPECT_EQ(read("m.syx"),
              syxBytes(tuningMessages({onC.whole, onC.fine, 415.3, false, TuningFormat::Gs})));
    // Without a scale: the stored tuning, the seed's one message.
    ASSERT_EQ(run({"--syx", path("t.syx")}, "[tone]\r\nc=5\r\nd=-3\r\na=99\r\n"), 0);
    EXPECT_EQ(read("t.syx"),
              syxBytes({test::gsDataSet({0x40, 0x11, 0x40, 0x45, 0x40, 0x3D, 0x40, 0x40, 0x40, 0x40,
                                         0x40, 0x40, 0x7F, 0x40, 0x40})}));
}

TEST_F(SyxCommand, BadInputWritesNothingAndSaysWhereInOneLine) {
    write("eleven.scl", "x\n11\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n2\n");
    write("bad.scl", "x\n12\n100.0\nfoo\n");
    write("bad.kbm", "0\n0\n127\n60\n69\nfast\n");
    const std::string scl = path("meanquar.scl");
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"--scl", path("eleven.scl")},
         path("eleven.scl") + ": 11 notes; only scales of 12 notes can be loaded"},
        {{"--scl", path("bad.scl")},
         path("bad.scl") + ":4: not a pitch (cents with a \".\", a ratio n/d or a whole number)"},
        {{"--scl", scl, "--kbm", path("bad.kbm")}, path("bad.kbm") + ":6: not a number"},
        {{"--scl", path("none.scl")}, path("none.scl") + ": cannot be read"},
        {{"--scl", m_dir.string()}, m_dir.string() + ": cannot be read"},
        {{"--scl", scl, "--root", "H"}, "--root H: not a pitch class C, C#, D, ... B"},
        {{"--scl", scl, "--reference", "500"},
         "--reference 500: not a pitch from 415.3 to 466.1 Hz"},
        {{"--scl", scl, "--reference", "466.2"},
         "--reference 466.2: not a pitch from 415.3 to 466.1 Hz"},
        {{"--scl", scl, "--format", "mts3"}, "--format mts3: not gs, mts1, mts2 or xg"},
        {{"--scl", scl, "--volume", "9"}, "unknown argument --volume (see tonvel --help)"},
        {{"--scl"}, "--scl needs a value"},
        {{"--kbm", path("bad.kbm")},
         "--kbm " + path("bad.kbm") + ": a mapping needs its scale (--scl)"},
        {{"--scl", scl, "--scl", scl}, "--scl is given twice"},
    };
    // Every case must end with status 2, print exactly one line starting "tonvel: ", and create no
    // out.syx. The check on out.syx stays independent across cases because no case ever writes it.
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--syx", path("out.syx")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(run(arguments), 2) << c.line;
        EXPECT_EQ(errors.str(), "tonvel: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(path("out.syx"))) << c.line;
    }
    // With no --scl the stored tuning is used, so only the missing folder is wrong, and the error
    // says "cannot be written".
    EXPECT_EQ(run({"--syx", path("no/such/folder/out.syx")}), 2);
    EXPECT_EQ(errors.str(), "tonvel: " + path("no/such/folder/out.syx") + ": cannot be written\n");
    // Without --syx this is no command-line form, so runSyxCommand gives no status and run returns
    // -1.
    EXPECT_EQ(run({"--scl", scl}), -1) << "without --syx the windows start";
}

// The file written is never one the command reads, by name or through a link.
TEST_F(SyxCommand, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    // Three ways the output is an input: the same path, a symbolic link to the scale, and the
    // mapping's path spelled with "/./".
    write("w.kbm", "0\n0\n127\n60\n69\n440\n12\n");
    fs::create_symlink(path("meanquar.scl"), path("link.syx"));
    const struct {
        std::string out;
        std::string input;
        const char* option;
    } cases[] = {
        {path("meanquar.scl"), path("meanquar.scl"), "--scl"},
        {path("link.syx"), path("meanquar.scl"), "--scl"},
        {(m_dir / "." / "w.kbm").string(), path("w.kbm"), "--kbm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run({"--syx", c.out, "--scl", path("meanquar.scl"), "--kbm", path("w.kbm")}), 2);
        EXPECT_EQ(errors.str(), "tonvel: " + c.out + ": is the same file as " + c.input + " (" +
                                    c.option + "); nothing was written\n");
        EXPECT_EQ(read("meanquar.scl"), MEANTONE_SCL);
        EXPECT_EQ(read("w.kbm"), "0\n0\n127\n60\n69\n440\n12\n");
    }
}

// The analysis prints the table of the named tuning, from the files' exact cents or the stored
// tuning, and refuses bad input as the export does.
TEST_F(SyxCommand, AnalyzePrintsTheFifthsThirdsAndBeatsOfTheTuning) {
    // Runs the --analyze form through runCommandLine and returns its status together with what it
    // printed on standard output.
    auto analyze = [&](std::vector<std::string> arguments, const std::string& stored = {}) {
        arguments.insert(arguments.begin(), {"tonvel", "--analyze"});
        errors.str({});
        std::ostringstream out;
        const auto status = runCommandLine(arguments, storedAs(stored), out, errors);
        return std::pair{status.value_or(-1), out.str()};
    };
    const auto [stored, storedTable] = analyze({}, "[tone]\r\nc=0\r\n");
    EXPECT_EQ(stored, 0);
    // A [tone] section with only c=0 gives the same table as a default FineTuning at 440 Hz.
    EXPECT_EQ(storedTable, analysisTable(analyseTemperament(FineTuning{}, 440.0)));

    // Quarter-comma meantone from the file: exact, not the whole cents of the scroll bars.
    const auto [fromFile, table] = analyze({"--scl", path("meanquar.scl"), "--octave", "3"});
    EXPECT_EQ(fromFile, 0) << errors.str();
    const auto meantone = std::get<ScalaTuning>(
        importScala(MEANTONE_SCL, std::nullopt, 0, 440.0, TuningFormat::Mts2));
    EXPECT_EQ(table, analysisTable(analyseTemperament(meantone.fine, 440.0, 3)));
    // The pure fifth is 701.955 cents, so 696.578 − 701.955 = −5.377. The third, 386.314 cents, is
    // the pure 5/4, so its two deviations are 0.
    EXPECT_NE(table.find("\nfifth\tC-G\t696.578\t-5.377\t-0.229\t"), std::string::npos) << table;
    EXPECT_NE(table.find("\nmajor third\tC-E\t386.314\t+0.000\t+0.000\t0.000\n"), std::string::npos)
        << table;

    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } refused[] = {
        {{"--octave", "9"}, "--octave 9: not an octave from 0 to 8 (A4 is in 4)"},
        {{"--format", "gs"}, "unknown argument --format (see tonvel --help)"},
        {{"--reference", "470"}, "--reference 470: not a pitch from 415.3 to 466.1 Hz"},
        {{"--scl", path("none.scl")}, path("none.scl") + ": cannot be read"},
    };
    // --format is an unknown argument in this form. Each refusal prints nothing on standard output
    // and one line on errors.
    for (const auto& r : refused) {
        const auto [status, printed] = analyze(r.arguments);
        EXPECT_EQ(status, 2) << r.line;
        EXPECT_EQ(printed, "") << r.line;
        EXPECT_EQ(errors.str(), "tonvel: " + r.line + "\n");
    }
}

// Analysing sends nothing, so no form's range limits it: scales far from equal temperament,
// that no form could carry on any reference, are analysed as they sound; only --syx refuses them.
TEST_F(SyxCommand, AnalyzeTakesEveryTwelveNoteOctaveScaleThatSendingRefuses) {
    // D 220 cents above its equal-tempered place, C# 80 below, D# 130 above.
    write("far.scl",
          "! far.scl\nFar from equal\n12\n20.0\n420.0\n430.0\n440.0\n500.0\n600.0\n"
          "700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    // Cents from equal temperament: C# 20 − 100 = −80, D 420 − 200 = +220, D# 430 − 300 = +130, E
    // 440 − 400 = +40.
    FineTuning far{};
    far[1] = -80.0;
    far[2] = 220.0;
    far[3] = 130.0;
    far[4] = 40.0;
    // Equal temperament with A4 at 500 Hz, far above any reference a master tune carries.
    write("et.scl",
          "! et.scl\nEqual\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n"
          "900.\n1000.\n1100.\n2/1\n");
    write("high.kbm", "0\n0\n127\n60\n69\n500.0\n12\n");
    // Degree 0 on A (note 69) at 440 Hz: D# of the far scale lands on C, 130 cents up.
    write("on-a.kbm", "0\n0\n127\n69\n69\n440.0\n12\n");
    FineTuning onA{};
    for (int k = 0; k < 12; ++k) {
        // Degree k of the scale lands on pitch class (9 + k) % 12: degree 0 on A (9), and degree
        // 3, D# at +130, on (9 + 3) % 12 = 0, that is C.
        onA[static_cast<std::size_t>((9 + k) % 12)] = far[static_cast<std::size_t>(k)];
    }
    // Worked rows: in far, G sits at 700 and D an octave up at 1620, so the fifth is 920 = 701.955
    // + 218.045. In onA, F is degree 8 (0 cents, at 500) and C is degree 3 (at 1330), so the fifth
    // is 830.
    const struct {
        std::vector<std::string> files;
        FineTuning cents;
        double hertz;
        std::string row;  // one row of the table, as a musician checks it by hand
    } cases[] = {
        {{"--scl", path("far.scl")}, far, 440.0, "fifth\tG-D\t920.000\t+218.045\t"},
        {{"--scl", path("et.scl"), "--kbm", path("high.kbm")},
         FineTuning{},
         500.0,
         "fifth\tC-G\t700.000\t-1.955\t-0.083\t1.007\n"},
        {{"--scl", path("far.scl"), "--kbm", path("on-a.kbm")},
         onA,
         440.0,
         "fifth\tF-C\t830.000\t+128.045\t"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"tonvel", "--analyze"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        errors.str({});
        std::ostringstream out;
        EXPECT_EQ(runCommandLine(arguments, storedAs(""), out, errors), 0) << errors.str();
        EXPECT_EQ(errors.str(), "");
        EXPECT_EQ(out.str(), analysisTable(analyseTemperament(c.cents, c.hertz))) << c.files[1];
        EXPECT_NE(out.str().find(c.row), std::string::npos) << out.str();

        // Sending them is another matter: the form's range is checked there.
        std::vector<std::string> syx{"--syx", path("far.syx"), "--format", "mts2"};
        syx.insert(syx.end(), c.files.begin(), c.files.end());
        // The same files sent as MTS2 are refused with status 2, the error contains the range
        // text, and far.syx is never created.
        EXPECT_EQ(run(syx), 2) << c.files[1];
        EXPECT_NE(errors.str().find("beyond what the form carries"), std::string::npos)
            << errors.str();
        EXPECT_FALSE(fs::exists(path("far.syx")));
    }
}

TEST_F(SyxCommand, TheProgramItselfNeedsNoDisplayAndExitsWithTheStatus) {
    test::ChildProcess::Options options;
    // Empty display variables leave no display to use, and HOME and XDG_CONFIG_HOME point into the
    // test folder, so any settings the program reads or writes stay there.
    options.env = {{"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""},
                   {"QT_QPA_PLATFORM", ""},
                   {"HOME", m_dir.string()},
                   {"XDG_CONFIG_HOME", m_dir.string()}};
    options.stderrPath = path("stderr.txt");
    test::ChildProcess good({TONVEL_EXECUTABLE, "--syx", path("out.syx"), "--scl",
                             path("meanquar.scl"), "--format", "mts1"},
                            options);
    const auto status = good.wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << read("stderr.txt");
    const auto meantone = std::get<ScalaTuning>(importScala(MEANTONE_SCL, std::nullopt, 0, 440.0));
    // Without --root the root is 0, and MTS1 gives one octave message built from the scale's whole
    // cents.
    EXPECT_EQ(read("out.syx"), syxBytes({mtsOctaveTuning1(meantone.whole)}));

    // The format is refused before any scale or stored tuning matters, so no --scl is needed to
    // reach the error.
    test::ChildProcess bad({TONVEL_EXECUTABLE, "--syx", path("bad.syx"), "--format", "xx"},
                           options);
    const auto refused = bad.wait(std::chrono::seconds(20));
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(WIFEXITED(*refused) && WEXITSTATUS(*refused) == 2);
    EXPECT_EQ(read("stderr.txt"), "tonvel: --format xx: not gs, mts1, mts2 or xg\n");
    EXPECT_FALSE(fs::exists(path("bad.syx")));

    // --help and --version answer without a display.
    options.stdoutPath = path("stdout.txt");
    for (const char* form : {"--help", "--version", "--analyze"}) {
        test::ChildProcess asked({TONVEL_EXECUTABLE, form}, options);
        const auto answered = asked.wait(std::chrono::seconds(20));
        ASSERT_TRUE(answered.has_value()) << form;
        EXPECT_TRUE(WIFEXITED(*answered) && WEXITSTATUS(*answered) == 0) << form;
        EXPECT_EQ(read("stderr.txt"), "") << form;
        const std::string said = read("stdout.txt");
        if (std::string(form) == "--help") {
            EXPECT_EQ(said.rfind("Usage: tonvel", 0), 0u) << said;
            EXPECT_NE(said.find("--syx OUT.syx"), std::string::npos) << said;
            EXPECT_NE(said.find("--reference HZ"), std::string::npos) << said;
        } else if (std::string(form) == "--version") {
            EXPECT_EQ(said, "tonvel " + std::string(TONVEL_VERSION) + "\n");
        } else {
            // --analyze with no stored settings still answers, and its table begins with the
            // header "interval\tnotes\t".
            EXPECT_EQ(said.rfind("interval\tnotes\t", 0), 0u) << said;
        }
    }
}

}  // namespace
}  // namespace tonvel

namespace tonvel {
namespace {

TEST(CommandLine, AFileNamedAfterTheProgramIsTheOneToPlay) {
    using Args = std::vector<std::string>;
    // The first plain argument is the file, and "--" ends the options before it. A lone unknown
    // option gives no file and is not an error here.
    EXPECT_EQ(fileToPlay(Args{"tonvel", "song.mid"}), "song.mid");
    EXPECT_EQ(fileToPlay(Args{"tonvel", "--", "song.mid"}), "song.mid");
    EXPECT_EQ(fileToPlay(Args{"tonvel"}), std::nullopt);
    EXPECT_EQ(fileToPlay(Args{"tonvel", "--weird"}), std::nullopt);
    EXPECT_FALSE(isCommandLineForm(Args{"tonvel", "song.mid"})) << "the window plays it";
    EXPECT_NE(usageText().find("tonvel [FILE.mid]"), std::string::npos);
}

// The endings are matched in any letter case, and a scale and its mapping may come in either
// order. Only the first .mid is kept, and ".scl" alone, with no name before the ending, counts as
// the MIDI file.
TEST(CommandLine, AScaleAndItsMappingAreToldFromAMidiFileByTheirEndings) {
    using Args = std::vector<std::string>;
    const struct {
        Args arguments;
        std::optional<std::string> midi;
        std::optional<std::string> scale;
        std::optional<std::string> mapping;
    } cases[] = {
        {{"tonvel", "werck3.scl"}, std::nullopt, "werck3.scl", std::nullopt},
        {{"tonvel", "W.SCL", "w.Kbm"}, std::nullopt, "W.SCL", "w.Kbm"},
        {{"tonvel", "w.kbm", "w.scl"}, std::nullopt, "w.scl", "w.kbm"},
        {{"tonvel", "song.mid", "w.scl", "other.mid"}, "song.mid", "w.scl", std::nullopt},
        {{"tonvel", ".scl"}, ".scl", std::nullopt, std::nullopt},  // no name before the ending
        {{"tonvel", "-x", "a.kbm"}, std::nullopt, std::nullopt, "a.kbm"},
    };
    for (const auto& c : cases) {
        const FilesToOpen files = filesToOpen(c.arguments);
        EXPECT_EQ(files.midiFile, c.midi) << c.arguments[1];
        EXPECT_EQ(files.scale, c.scale) << c.arguments[1];
        EXPECT_EQ(files.mapping, c.mapping) << c.arguments[1];
    }
    EXPECT_TRUE(filesToOpen(Args{"tonvel"}).empty());
    EXPECT_NE(usageText().find("tonvel FILE.scl [FILE.kbm]"), std::string::npos);
}

}  // namespace
}  // namespace tonvel
