/*
 * Builds MIDI files in memory and drives the real windows for the player tests. aPiece makes a
 * small two-channel file, write stores it in the fixture's temporary folder, and the tests hand
 * that path to the player through the 演奏 menu, a drop or FilePlayback directly. waitFor and
 * chooseFromPlayMenu process Qt events while they wait, so timers and queued signals keep running
 * during playback. scaleTuningOf gives the expected text of a scale tuning, so a test can match it
 * against the driver log.
 */
#pragma once

// The player's window tests: the real windows with a MIDI file to play and the menu 演奏.
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "player/file_playback.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/midi_file_builder.h"

namespace tonvel {

using Bytes = std::vector<std::uint8_t>;

/// Channels 1 and 3 for `seconds`, a note every tenth of a second on each, after the file's own
/// GS reset.
inline Bytes aPiece(double seconds) {
    // At the default tempo of 500000 microseconds a quarter, 100 ticks a quarter gives 5 ms a
    // tick, so the 20-tick note-offs below end each note after 100 ms.
    test::MidiFileBuilder file(0, 100);  // a tick is 5 ms
    file.track().sysex(0, test::GS_RESET_BYTES);
    // The count is truncated: aPiece(0.3) gives 3 notes a channel and aPiece(0.25) gives 2.
    // Pitches cycle through one octave, 60 to 71 on channel 1 and 48 to 59 on channel 3.
    const int notes = static_cast<int>(seconds * 10);
    for (int i = 0; i < notes; ++i) {
        file.event(0, {0x90, static_cast<std::uint8_t>(60 + i % 12), 0x64})
            .event(0, {0x92, static_cast<std::uint8_t>(48 + i % 12), 0x64})
            .event(20, {0x80, static_cast<std::uint8_t>(60 + i % 12), 0x40})
            .event(0, {0x82, static_cast<std::uint8_t>(48 + i % 12), 0x40});
    }
    return file.bytes();
}

class FilePlaying : public test::AppFixture {
  protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return path;
    }

    /// Opens the menu 演奏 with the mouse and clicks the item.
    void chooseFromPlayMenu(const char* item) {
        QMenuBar* bar = forms->form1().menuBar();
        auto* menu = bar->findChild<QMenu*>(QStringLiteral("PlayMenu"));
        ASSERT_NE(menu, nullptr);
        // Clicks the centre of the menu's title in the bar. The item is clicked only after the
        // popup is visible, since actionGeometry of a hidden menu would give no usable point.
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return menu->isVisible();
            },
            std::chrono::seconds(2)));
        auto* action = menu->findChild<QAction*>(QString::fromUtf8(item));
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // Qt events are processed before each check, so the player's timers and queued signals can
        // change what done sees.
        return test::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            timeout);
    }

    FilePlayback& playback() { return forms->playback(); }

    /// The recovery files of takes in the user's state folder.
    std::vector<std::string> journals() const {
        std::vector<std::string> found;
        std::error_code error;
        // Passing an error_code means a missing state folder yields an empty list instead of
        // throwing.
        for (const auto& entry :
             std::filesystem::directory_iterator(m_dir.filePath("state").toStdString(), error)) {
            found.push_back(entry.path().string());
        }
        return found;
    }

    static Bytes readBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::string scaleTuningOf(int block, const std::array<int, 12>& cents) {
        // The body is address 40 1x 40 followed by one byte a semitone, each offset by 64. For
        // block 1 with c=5 and e=-10 this gives 40 11 40 45 40 40 40 36 40 and so on.
        Bytes body{0x40, static_cast<std::uint8_t>(0x10 + block), 0x40};
        for (const int c : cents) {
            body.push_back(static_cast<std::uint8_t>(c + 64));
        }
        return test::gsDataSetText(body);
    }
};

}  // namespace tonvel
