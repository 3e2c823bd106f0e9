// 演奏: a MIDI file played through the real windows on the recording driver.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "app/main_window.h"
#include "instrument/instrument_tables.h"
#include "instrument/instrument_window.h"
#include "midi/midi_file.h"
#include "player/file_playback.h"
#include "player/file_playing_fixture.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/midi_file_builder.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel {
namespace {

using test::MidiFileBuilder;
using Bytes = std::vector<std::uint8_t>;

TEST_F(FilePlaying, TheMenuPlaysAFileWithTheTuningOnEveryPartItUses) {
    // The stored tone settings give C +5 and E −10; the array below puts these at indices 0 and 4.
    writeSettings("[tone]\r\nc=5\r\ne=-10\r\n");
    start();
    files.toOpen = {QString::fromStdString(write("piece.mid", aPiece(0.3)))};
    log.clear();
    chooseFromPlayMenu("OpenMidiFile");
    // Both conditions are required, because playing() is already false before the file starts and
    // would end the wait with nothing sent.
    ASSERT_TRUE(waitFor([&] { return !playback().playing() && !log.only("short").empty(); },
                        std::chrono::seconds(5)));
    const std::array<int, 12> stored{5, 0, 0, 0, -10, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::string> longs = log.only("long");
    // Exactly two long messages are expected, for blocks 1 and 3, the parts the file uses. The GS
    // reset inside the file is not forwarded to the output.
    EXPECT_EQ(longs, (std::vector<std::string>{"long 0 " + scaleTuningOf(1, stored),
                                               "long 0 " + scaleTuningOf(3, stored)}))
        << "parts 1 and 3 take the tuning; the file's own reset is left out";
    // Both before the first note.
    const std::vector<std::string> events = log.all();
    // This finds the first note-on on channel 1, and the last tuning must come before it in the
    // combined log.
    const auto firstNote = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("short 0 90", 0) == 0;
    });
    const auto lastLong = std::find(events.begin(), events.end(), longs.back());
    EXPECT_LT(lastLong - events.begin(), firstNote - events.begin());
    // The end: every note's note-off came from the file, then the pedals and all notes off.
    const std::vector<std::string> shorts = log.only("short");
    ASSERT_GE(shorts.size(), 4u);
    // At the end come sustain off (controller 40) on channels 1 and 3, then all notes off
    // (controller 7B) on both.
    EXPECT_EQ(std::vector<std::string>(shorts.end() - 4, shorts.end()),
              (std::vector<std::string>{"short 0 B0 40 00", "short 0 B2 40 00", "short 0 B0 7B 00",
                                        "short 0 B2 7B 00"}));
    // The bit mask of channels in play is cleared once playback ends.
    EXPECT_EQ(forms->form1().partsInPlay().channels(), 0);
}

// A preset pressed while the file plays retunes every part at once, and the music goes on.
TEST_F(FilePlaying, APresetWhileItPlaysRetunesEveryPartWithoutStoppingIt) {
    start();
    playback().openFile(QString::fromStdString(write("long.mid", aPiece(1.5))));
    ASSERT_TRUE(waitFor([&] { return log.only("short").size() >= 2; }, std::chrono::seconds(3)));
    // Bits 0 and 2 set, for channels 1 and 3, give 0x0005.
    EXPECT_EQ(forms->form1().partsInPlay().channels(), 0x0005);
    log.clear();
    forms->form2().show();
    QTest::mouseClick(forms->form2().findChild<QAbstractButton*>(QStringLiteral("SpeedButton2")),
                      Qt::LeftButton);
    const std::vector<std::string> longs = log.only("long");
    // Only the parts in use are retuned, so the log holds one message each for blocks 1 and 3.
    ASSERT_EQ(longs.size(), 2u) << "part 1's and part 3's";
    // 40 11 40 and 40 13 40 are the scale tuning addresses that scaleTuningOf builds for blocks 1
    // and 3.
    EXPECT_NE(longs[0].find("F0 41 10 42 12 40 11 40"), std::string::npos);
    EXPECT_NE(longs[1].find("F0 41 10 42 12 40 13 40"), std::string::npos);
    EXPECT_TRUE(playback().playing());
    // The count is taken after the retune, so the wait below proves that new notes arrive.
    const std::size_t notesBefore = log.only("short").size();
    ASSERT_TRUE(waitFor([&] { return log.only("short").size() > notesBefore + 2; },
                        std::chrono::seconds(2)))
        << "the music goes on";
    // Closing the program ends every note the file started.
    closeMain();
    const std::vector<std::string> shorts = log.only("short");
    ASSERT_GE(shorts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shorts.end() - 4, shorts.end()),
              (std::vector<std::string>{"short 0 B0 40 00", "short 0 B2 40 00", "short 0 B0 7B 00",
                                        "short 0 B2 7B 00"}));
}

// While the file plays, a new reference in the tuning options is heard at once: the master tune,
// then each part's scale tuning.
TEST_F(FilePlaying, ANewReferenceWhileItPlaysGoesToEveryPartAtOnce) {
    start();
    playback().openFile(QString::fromStdString(write("long.mid", aPiece(1.5))));
    ASSERT_TRUE(waitFor([&] { return log.only("short").size() >= 2; }, std::chrono::seconds(3)));
    log.clear();
    auto& options = forms->tuningOptions();
    options.show();
    auto* box = options.findChild<QDoubleSpinBox*>(QStringLiteral("ReferenceBox"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    // Typing over the selected text replaces the value, and Return commits it.
    QTest::keyClicks(box, QStringLiteral("442"));
    QTest::keyClick(box, Qt::Key_Return);
    const std::vector<std::string> longs = log.only("long");
    // Three long messages: the master tune at address 40 00 00 first, then the scale tunings for
    // blocks 1 and 3.
    ASSERT_EQ(longs.size(), 3u);
    EXPECT_NE(longs[0].find("F0 41 10 42 12 40 00 00"), std::string::npos) << longs[0];
    EXPECT_NE(longs[1].find("40 11 40"), std::string::npos);
    EXPECT_NE(longs[2].find("40 13 40"), std::string::npos);
    EXPECT_TRUE(playback().playing());
    playback().stop();
}

// 録音 keeps what is played, the letters and a file alike, and saves it after what a module
// needs first: the GS reset, every part's tuning, the effect settings in force.
TEST_F(FilePlaying, ARecordingReadsBackAsPlayedAfterItsTuningAndEffects) {
    writeSettings("[tone]\r\nc=5\r\ne=-10\r\n");
    start();
    // Reverb level 100 in the instrument window, away from its initial 64.
    const auto reverbLevel = std::find_if(EFFECT_ROWS.begin(), EFFECT_ROWS.end(),
                                          [](const EffectRow& row) { return row.address == 0x33; });
    ASSERT_NE(reverbLevel, EFFECT_ROWS.end());
    forms->form3()
        .findChild<QScrollBar*>(QStringLiteral("ScrollBar%1").arg(reverbLevel->scrollBar))
        ->setValue(100);
    chooseFromPlayMenu("Record");
    ASSERT_TRUE(playback().recording());
    log.clear();
    // A letter key plays a note that the recording keeps, before the file starts.
    QTest::keyPress(forms->form1().windowHandle(), Qt::Key_A);
    QTest::keyRelease(forms->form1().windowHandle(), Qt::Key_A);
    playback().openFile(QString::fromStdString(write("piece.mid", aPiece(0.2))));
    ASSERT_TRUE(waitFor([&] { return !playback().playing(); }, std::chrono::seconds(5)));
    const std::string saved = m_dir.filePath("recording.mid").toStdString();
    // This path is used when the second Record asks where to save.
    files.toSave = {QString::fromStdString(saved)};
    chooseFromPlayMenu("Record");
    EXPECT_FALSE(playback().recording());

    std::ifstream in(saved, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto result = readMidiFile(bytes);
    ASSERT_TRUE(std::holds_alternative<MidiFile>(result));
    const MidiFile file = std::get<MidiFile>(std::move(result));
    // The recording is read back as format 0 at 500000 microseconds a quarter.
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.firstTempo, 500000u);
    std::vector<std::string> heard;
    for (const MidiFileEvent& event : file.events) {
        Bytes b(event.bytes().begin(), event.bytes().end());
        // System exclusive messages are listed as long entries. Anything else is padded with zeros
        // to three bytes, so it reads like the log's short entries.
        if (b.front() == 0xF0) {
            heard.push_back("long 0 " + test::hexBytes(b.data(), b.size()));
        } else {
            b.resize(3, 0);
            heard.push_back("short 0 " + test::hexBytes(b.data(), b.size()));
        }
    }
    const std::array<int, 12> stored{5, 0, 0, 0, -10, 0, 0, 0, 0, 0, 0, 0};
    // The saved file must open with the GS reset, the tunings for blocks 1 and 3, then reverb
    // level 100 at 40 01 33. This holds even though none of these were played after log.clear.
    const std::vector<std::string> first{
        "long 0 " + test::hexBytes(test::GS_RESET_BYTES.data(), test::GS_RESET_BYTES.size()),
        "long 0 " + scaleTuningOf(1, stored), "long 0 " + scaleTuningOf(3, stored),
        "long 0 " + test::gsDataSetText({0x40, 0x01, 0x33, 100})};
    ASSERT_GE(heard.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 4), first);
    std::vector<std::string> played;
    for (const std::string& e : log.all()) {
        if (e.rfind("short", 0) == 0 || e.rfind("long", 0) == 0) {
            played.push_back(e);
        }
    }
    // After those four setup messages, the file holds exactly what the driver was sent since
    // log.clear, in the same order.
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 4, heard.end()), played);
    EXPECT_EQ(played.front(), "short 0 90 3C 64") << "the letter first";
}

// A broken file or one of format 2 is refused with one box naming it, and nothing else changes:
// a file that plays goes on. A file dropped on the window plays.
TEST_F(FilePlaying, ABrokenFileIsRefusedWithOneBoxAndADroppedFilePlays) {
    start();
    const std::string good = write("good.mid", aPiece(1.0));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(good))});
    // The drop is only delivered meaningfully if the window accepts the drag enter first.
    QDragEnterEvent enter(QPoint(100, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&forms->form1(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&forms->form1(), &drop);
    ASSERT_TRUE(waitFor([&] { return playback().playing(); }, std::chrono::seconds(2)));

    Bytes format2 = aPiece(0.2);
    // In a standard MIDI file header, bytes 8 and 9 hold the format big-endian, so byte 9 set to 2
    // makes it format 2.
    format2[9] = 2;
    Bytes cut = aPiece(0.2);
    // Dropping the last three bytes leaves the track shorter than its declared length.
    cut.resize(cut.size() - 3);
    const std::vector<std::pair<std::string, std::string>> cases{
        {write("three.mid", format2), "three.mid を再生できません。\nフォーマット 2"},
        {write("cut.mid", cut), "cut.mid を再生できません。\nファイルが途中で切れています"},
        {m_dir.filePath("missing.mid").toStdString(),
         "missing.mid を再生できません。\nファイルを読めません"},
    };
    for (const auto& [path, said] : cases) {
        // The box log is cleared for each case, so the size check counts only this file's message.
        box.texts.clear();
        EXPECT_FALSE(playback().openFile(QString::fromStdString(path)));
        ASSERT_EQ(box.texts.size(), 1);
        // startsWith allows more text after the reason.
        EXPECT_TRUE(box.texts.front().startsWith(QString::fromStdString(said)))
            << box.texts.front().toStdString();
        // The refused open leaves the dropped file playing.
        EXPECT_TRUE(playback().playing()) << "the file that played goes on";
    }
    playback().stop();
    EXPECT_FALSE(playback().playing());
}

}  // namespace
}  // namespace tonvel
