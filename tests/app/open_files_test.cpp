// What `tonvel FILE.scl [FILE.kbm]` and a later start's files do to the running windows: the
// scale comes into the tuning window through the tuning options, as their "読み込み" does, and
// nothing is sent until it is applied; with no file the main window comes forward.
#include "app/open_files.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "app/main_window.h"
#include "support/app_fixture.h"
#include "support/expected.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel::test {
namespace {

using Events = std::vector<std::string>;

class OpenFiles : public AppFixture {
  protected:
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /// Hands the request over as a later start does, and lets the event loop take it.
    void hand(const std::vector<std::string>& request) {
        openRequest(*forms, request);
        QTest::qWait(20);
    }
    QWidget& options() { return forms->tuningOptions(); }
    QString edit(const char* name) { return find<QLineEdit>(&options(), name)->text(); }
};

// Kirnberger III as its .scl gives it: C and its fifths on C, A 10.3 cents below its
// equal-tempered place and moved to 0 with the rest.
const std::string KIRNBERGER =
    "! kirnberger.scl\n!\nKirnberger III\n 12\n!\n 256/243\n 193.15686\n 32/27\n 5/4\n 4/3\n"
    " 45/32\n 696.57843\n 128/81\n 889.73529\n 16/9\n 15/8\n 2/1\n";

TEST_F(OpenFiles, AScaleLoadsIntoTheTuningWindowAndNothingIsSentUntilApplied) {
    start();
    log.clear();
    const std::string scl = write("kirnberger.scl", KIRNBERGER);
    hand({scl});
    ASSERT_TRUE(options().isVisible());
    EXPECT_EQ(edit("SclEdit").toStdString(), scl);
    EXPECT_EQ(edit("KbmEdit"), QString());
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    const auto loaded = std::get<ScalaTuning>(importScala(KIRNBERGER, std::nullopt, 0, 440.0));
    EXPECT_EQ(forms->form2().tuning(), loaded.whole);
    EXPECT_TRUE(log.only("long").empty()) << "nothing is sent until applied";
    // Applied from the tuning window, it goes out as any tuning does.
    forms->form2().show();
    QTest::mouseClick(find<QAbstractButton>(&forms->form2(), "Button2"), Qt::LeftButton);
    EXPECT_EQ(log.only("long"), (Events{"long 0 " + expectedScaleTuning(loaded.whole)}));
}

TEST_F(OpenFiles, AMappingMovesTheRootAndAMappingAloneAsksForItsScale) {
    start();
    const std::string scl = write("kirnberger.scl", KIRNBERGER);
    // Degree 0 on D, A4 at 442 Hz.
    const std::string kbm = write("on-d.kbm", "0\n0\n127\n62\n69\n442.0\n12\n");
    openFiles(*forms, filesToOpen({"tonvel", kbm, scl}));
    EXPECT_EQ(edit("SclEdit").toStdString(), scl);
    EXPECT_EQ(edit("KbmEdit").toStdString(), kbm);
    EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(", ").toStdString();
    EXPECT_NE(readSettings().find("[tuning]\r\nroot=2\r\nreference=442.0\r\n"), std::string::npos)
        << readSettings();

    hand({kbm});
    EXPECT_EQ(box.texts, QStringList{"音階 (.scl) のファイルを選んでください"});
    // A file that is no scale is refused as 読み込み refuses it, naming it.
    const std::string bad = write("bad.scl", "x\n11\n");
    hand({bad});
    EXPECT_EQ(box.texts.size(), 2);
    EXPECT_TRUE(box.texts.last().startsWith(QString::fromStdString(bad)))
        << box.texts.last().toStdString();
}

TEST_F(OpenFiles, WithNoFileTheMainWindowComesForward) {
    start();
    forms->form1().showMinimized();
    hand({});
    EXPECT_FALSE(forms->form1().isMinimized());
    EXPECT_TRUE(forms->form1().isVisible());
    EXPECT_FALSE(options().isVisible());
}

}  // namespace
}  // namespace tonvel::test
