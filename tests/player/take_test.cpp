// 録音's take is never lost: the close asks about a take held, a cancelled save keeps it, its
// recovery file gives the file memory gives, and a take a run left unsaved is offered at the
// next start.
#include <gtest/gtest.h>

#include <QWindow>
#include <variant>

#include "midi/midi_file.h"
#include "midi/take_journal.h"
#include "player/file_playing_fixture.h"

namespace tonvel {
namespace {

const std::string ASKED_AT_CLOSE =
    "ask 録音が保存されていません。保存しますか? [保存|破棄|キャンセル]";
const std::string ASKED_AT_START = "ask 前回の録音が保存されていません。保存しますか? [保存|破棄]";

class Takes : public FilePlaying {
  protected:
    void startCounting() {
        start();
        QObject::connect(&forms->form1(), &TForm1::closed, [this] { ++closes; });
        QCoreApplication::processEvents();  // the offer of a take left over comes after the show
    }

    void press(Qt::Key key) {
        QTest::keyPress(forms->form1().windowHandle(), key);
        QTest::keyRelease(forms->form1().windowHandle(), key);
    }

    /// The note-ons of a saved file, in their order.
    static std::vector<int> notesOf(const Bytes& bytes) {
        auto read = readMidiFile(bytes);
        EXPECT_TRUE(std::holds_alternative<MidiFile>(read));
        std::vector<int> notes;
        if (const auto* file = std::get_if<MidiFile>(&read)) {
            for (const MidiFileEvent& event : file->events) {
                if (event.bytes.size() == 3 && event.bytes[0] == 0x90) {
                    notes.push_back(event.bytes[1]);
                }
            }
        }
        return notes;
    }

    /// The file a take's recovery file gives.
    static Bytes fileOfJournal(const std::string& path) {
        const auto take = readTakeJournal(readBytes(path));
        EXPECT_TRUE(take.has_value()) << path;
        return take ? takeFile(take->lead, take->played) : Bytes{};
    }

    std::string target(const char* name) { return m_dir.filePath(name).toStdString(); }

    int closes = 0;
};

// Each answer to the question at the close, and a save dialog cancelled there.
TEST_F(Takes, TheCloseAsksAboutATakeAndEachAnswerDoesWhatItSays) {
    struct Case {
        const char* name;
        QStringList answers;
        QStringList saveTo;  // the save dialogs' answers, empty for a cancel
        bool closes;
        bool saved;
        bool keptOnDisk;
    };
    const std::vector<Case> cases{
        {"cancel", {"キャンセル"}, {}, false, false, true},
        {"discard", {"破棄"}, {}, true, false, false},
        {"save", {"保存"}, {"take.mid"}, true, true, false},
        {"save, dialog cancelled", {"保存"}, {}, false, false, true},
        {"no answer: a quit signal", {}, {}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir.filePath("state").toStdString());
        std::filesystem::remove(target("take.mid"));
        closes = 0;
        startCounting();
        chooseFromPlayMenu("Record");
        ASSERT_TRUE(playback().recording());
        press(Qt::Key_A);
        log.clear();
        files.asked.clear();
        box.answers = c.answers;
        files.toSave.clear();
        for (const QString& name : c.saveTo) {
            files.toSave << QString::fromStdString(target(name.toUtf8().constData()));
        }
        closeMain();
        EXPECT_EQ(log.only("ask"), std::vector<std::string>{ASKED_AT_CLOSE});
        EXPECT_EQ(closes, c.closes ? 1 : 0);
        EXPECT_EQ(forms->form1().isVisible(), !c.closes);
        EXPECT_EQ(files.asked.size(), c.answers == QStringList{"保存"} ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(target("take.mid")), c.saved);
        if (c.saved) {
            EXPECT_EQ(notesOf(readBytes(target("take.mid"))), std::vector<int>{0x3C});
        }
        EXPECT_EQ(journals().size(), c.keptOnDisk ? 1u : 0u);
        if (!c.closes) {
            // The window stays with its take: the next close asks again.
            EXPECT_TRUE(playback().holdsTake());
            log.clear();
            box.answers = {"破棄"};
            closeMain();
            EXPECT_EQ(log.only("ask"), std::vector<std::string>{ASKED_AT_CLOSE});
            EXPECT_EQ(closes, 1);
            EXPECT_TRUE(journals().empty());
        }
        forms.reset();
    }
}

// 録音 off with the save dialog cancelled keeps the take; its recovery file gives the very bytes
// saving from memory gives; 録音 again goes on with it, and the close asks for all of it.
TEST_F(Takes, ACancelledSaveKeepsTheTakeWhichGoesOnAtTheNextRecording) {
    writeSettings("[tone]\r\nc=5\r\ne=-10\r\n");
    startCounting();
    chooseFromPlayMenu("Record");
    press(Qt::Key_A);
    playback().openFile(QString::fromStdString(write("piece.mid", aPiece(0.2))));
    ASSERT_TRUE(waitFor([&] { return !playback().playing(); }, std::chrono::seconds(5)));
    files.toSave.clear();
    chooseFromPlayMenu("Record");
    EXPECT_EQ(files.asked, QStringList{"録音を保存"});
    EXPECT_FALSE(playback().recording());
    ASSERT_TRUE(playback().holdsTake());
    ASSERT_EQ(journals().size(), 1u);
    const Bytes firstPart = fileOfJournal(journals().front());
    EXPECT_EQ(notesOf(firstPart), (std::vector<int>{0x3C, 60, 61}));

    chooseFromPlayMenu("Record");
    ASSERT_TRUE(playback().recording());
    press(Qt::Key_S);
    chooseFromPlayMenu("Record");  // cancelled again
    ASSERT_TRUE(playback().holdsTake());
    ASSERT_EQ(journals().size(), 1u);
    const Bytes whole = fileOfJournal(journals().front());
    EXPECT_EQ(notesOf(whole), (std::vector<int>{0x3C, 60, 61, 0x3E}));

    box.answers = {"保存"};
    files.toSave = {QString::fromStdString(target("take.mid"))};
    closeMain();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(readBytes(target("take.mid")), whole) << "the same bytes from memory and from disk";
    EXPECT_TRUE(journals().empty());
}

// A run that ended with a take unsaved (a quit signal, a crash) leaves it on disk; the next start
// offers it once, and saved or discarded it is gone. A cancelled save leaves it held, and the
// close asks for it.
TEST_F(Takes, ATakeARunLeftIsOfferedAtTheNextStartOnce) {
    struct Case {
        const char* name;
        QStringList answers;
        QStringList saveTo;
        bool saved;
    };
    const std::vector<Case> cases{
        {"discard", {"破棄"}, {}, false},
        {"save", {"保存"}, {"take.mid"}, true},
        {"save, dialog cancelled, then discarded at the close", {"保存", "破棄"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target("take.mid"));
        startCounting();
        chooseFromPlayMenu("Record");
        press(Qt::Key_D);
        box.answers.clear();  // no answer: the program ends as at a quit signal
        closeMain();
        forms.reset();
        ASSERT_EQ(journals().size(), 1u);

        log.clear();
        box.answers = c.answers;
        files.toSave.clear();
        for (const QString& name : c.saveTo) {
            files.toSave << QString::fromStdString(target(name.toUtf8().constData()));
        }
        startCounting();
        EXPECT_EQ(log.only("ask"), std::vector<std::string>{ASKED_AT_START});
        EXPECT_EQ(std::filesystem::exists(target("take.mid")), c.saved);
        if (c.saved) {
            EXPECT_EQ(notesOf(readBytes(target("take.mid"))), std::vector<int>{0x40});
        }
        log.clear();
        closeMain();
        EXPECT_EQ(log.only("ask").size(), c.answers.size() > 1 ? 1u : 0u);
        EXPECT_TRUE(journals().empty());
        forms.reset();
        log.clear();
        startCounting();
        EXPECT_TRUE(log.only("ask").empty()) << "offered once";
        closeMain();
        forms.reset();
    }
}

}  // namespace
}  // namespace tonvel
