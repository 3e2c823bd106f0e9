// 演奏 through the real windows to a real JACK server: what a player hears of a live retune and
// of a resume, at the frames a sink takes the messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDoubleSpinBox>
#include <QTest>
#include <fstream>

#include "app/forms.h"
#include "app/main_window.h"
#include "midi/jack/jack_backend.h"
#include "midi/system_driver.h"
#include "midi/waits.h"
#include "player/file_playback.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "support/jack_server.h"
#include "support/midi_file_builder.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel {
namespace {

using test::MidiReceiver;
using test::waitUntil;
using Framed = std::vector<std::pair<std::string, jack_nframes_t>>;

constexpr int PARTS = 10;
constexpr double RATE = 48000.0;
constexpr double NOTE_EVERY = 0.1;  // seconds

/// Ten parts (channels 1 to 10), a chord of them every tenth of a second for `seconds`.
std::vector<std::uint8_t> tenParts(double seconds) {
    test::MidiFileBuilder file(0, 100);  // a tick is 5 ms
    file.track();
    const int chords = static_cast<int>(seconds / NOTE_EVERY);
    for (int i = 0; i < chords; ++i) {
        for (std::uint8_t channel = 0; channel < PARTS; ++channel) {
            file.event(channel == 0 ? 10 : 0, {static_cast<std::uint8_t>(0x90 | channel),
                                               static_cast<std::uint8_t>(48 + channel), 0x50});
        }
        for (std::uint8_t channel = 0; channel < PARTS; ++channel) {
            file.event(channel == 0 ? 10 : 0, {static_cast<std::uint8_t>(0x80 | channel),
                                               static_cast<std::uint8_t>(48 + channel), 0x40});
        }
    }
    return file.bytes();
}

/// The GS scale tunings among the messages: the part block (1 to 9, then 0 for part 10) of each,
/// and its frame or its time.
template <typename Time>
std::vector<std::pair<int, Time>> scaleTunings(
    const std::vector<std::pair<std::string, Time>>& messages) {
    std::vector<std::pair<int, Time>> found;
    for (const auto& [text, at] : messages) {
        // F0 41 10 42 12 40 1x 40 ...
        if (text.rfind("F0 41 10 42 12 40 1", 0) == 0 && text.substr(21, 2) == "40") {
            found.emplace_back(std::stoi(text.substr(19, 1), nullptr, 16), at);
        }
    }
    return found;
}

double millisecondsApart(jack_nframes_t later, jack_nframes_t earlier) {
    return static_cast<std::int32_t>(later - earlier) * 1000.0 / RATE;
}

/// The real windows over the real driver and the JACK backend, with the real waits.
class JackPlaying : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("jackd")) {
            GTEST_SKIP() << "jackd is not installed (Debian: jackd2)";
        }
        ASSERT_TRUE(server.start());
        receiver = std::make_unique<MidiReceiver>();
        ASSERT_TRUE(receiver->ok());
        std::vector<std::unique_ptr<MidiBackend>> backends;
        backends.push_back(jack::makeBackend());
        driver = std::make_unique<SystemMidiDriver>(std::move(backends));
        services = std::make_unique<Services>(
            Services{*driver, inputs, waits, box, sound, clipboard, files,
                     m_dir.filePath("tonvel").toStdString(), m_dir.filePath("config").toStdString(),
                     m_dir.filePath("state").toStdString()});
        forms = std::make_unique<Forms>(*services);
        forms->form1().show();
        ASSERT_EQ(forms->form1().windowContext().port.currentDeviceName(), "receiver:in");
    }
    void TearDown() override {
        forms.reset();
        driver.reset();
        receiver.reset();
    }

    void playTenParts(double seconds) {
        const std::string path = m_dir.filePath("ten.mid").toStdString();
        const auto bytes = tenParts(seconds);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        ASSERT_TRUE(forms->playback().openFile(QString::fromStdString(path)));
        // Past the tuning before the first note.
        ASSERT_TRUE(waitUntil([&] { return receiver->messages().size() > 4 * PARTS; },
                              std::chrono::seconds(5)));
    }

    QAction* playPause() { return forms->form1().findChild<QAction*>(QStringLiteral("PlayPause")); }

    test::JackServer server;
    std::unique_ptr<MidiReceiver> receiver;
    std::unique_ptr<SystemMidiDriver> driver;
    QTemporaryDir m_dir;
    test::EventLog log;
    test::RecordingInputs inputs;
    ThreadWaits waits;
    test::RecordingBox box{log};
    test::RecordingSound sound;
    test::RecordingClipboard clipboard;
    test::RecordingFiles files;
    std::unique_ptr<Services> services;
    std::unique_ptr<Forms> forms;
};

// While ten parts play, a preset click, and a new reference in the tuning options, reach part 1
// after the tuning window's wait and every other part right with it.
TEST_F(JackPlaying, ARetuneReachesEveryPartWithPartOne) {
    const struct {
        const char* how;
        std::function<void(Forms&)> retune;
    } cases[] = {
        {"a preset",
         [](Forms& f) {
             f.form2().show();
             QTest::mouseClick(
                 f.form2().findChild<QAbstractButton*>(QStringLiteral("SpeedButton2")),
                 Qt::LeftButton);
         }},
        {"a new reference",
         [](Forms& f) {
             auto& options = f.tuningOptions();
             options.show();
             auto* box = options.findChild<QDoubleSpinBox*>(QStringLiteral("ReferenceBox"));
             box->setFocus();
             box->selectAll();
             QTest::keyClicks(box, QStringLiteral("442"));
             QTest::keyClick(box, Qt::Key_Return);
         }},
    };
    playTenParts(8.0);
    for (const auto& c : cases) {
        receiver->clear();
        const jack_time_t clicked = jack_get_time();
        c.retune(*forms);
        ASSERT_TRUE(
            waitUntil([&] { return scaleTunings(receiver->framedMessages()).size() >= PARTS; },
                      std::chrono::seconds(3)))
            << c.how;
        const auto tunings = scaleTunings(receiver->framedMessages());
        ASSERT_EQ(tunings.size(), static_cast<std::size_t>(PARTS)) << c.how;
        ASSERT_EQ(tunings.front().first, 1) << c.how << ": part 1 first";
        const auto heard = scaleTunings(receiver->timedMessages());
        ASSERT_FALSE(heard.empty());
        EXPECT_GE(static_cast<double>(heard.front().second - clicked) / 1000.0, 300.0)
            << c.how << ": the tuning window keeps its wait";
        for (const auto& [block, frame] : tunings) {
            EXPECT_LE(millisecondsApart(frame, tunings.front().second), 10.0)
                << c.how << ": the part of block " << block;
        }
    }
    EXPECT_TRUE(forms->playback().playing()) << "the music goes on";
    forms->playback().stop();
}

// 再生 / 一時停止 a second time goes on at once: the next note comes when the pause position
// gives it, and the tuning goes again only where it changed meanwhile.
TEST_F(JackPlaying, AResumeGoesOnAtOnceAndSendsOnlyWhatChanged) {
    for (const bool retuned : {false, true}) {
        playTenParts(6.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(730));
        playPause()->trigger();
        ASSERT_FALSE(forms->playback().playing());
        const jack_nframes_t paused = receiver->frameNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Where the file stood: its chords a tenth of a second apart from the first one heard.
        const Framed before = receiver->framedMessages();
        const auto firstChord = std::find_if(before.begin(), before.end(), [](const auto& m) {
            return m.first.rfind("90 30", 0) == 0;
        });
        ASSERT_NE(firstChord, before.end());
        const double stood = millisecondsApart(paused, firstChord->second);
        const double untilNext =
            NOTE_EVERY * 1000.0 * std::ceil(stood / (NOTE_EVERY * 1000.0)) - stood;
        if (retuned) {
            forms->form2().show();
            QTest::mouseClick(
                forms->form2().findChild<QAbstractButton*>(QStringLiteral("SpeedButton3")),
                Qt::LeftButton);
        }
        receiver->clear();
        const jack_nframes_t resumed = receiver->frameNow();
        playPause()->trigger();
        ASSERT_TRUE(waitUntil(
            [&] {
                const Framed now = receiver->framedMessages();
                return std::any_of(now.begin(), now.end(),
                                   [](const auto& m) { return m.first.rfind("90", 0) == 0; });
            },
            std::chrono::seconds(3)));
        const Framed after = receiver->framedMessages();
        const auto firstNote = std::find_if(
            after.begin(), after.end(), [](const auto& m) { return m.first.rfind("90", 0) == 0; });
        EXPECT_NEAR(millisecondsApart(firstNote->second, resumed), untilNext, 50.0)
            << (retuned ? "retuned" : "unchanged");
        const auto tunings = scaleTunings(Framed(after.begin(), firstNote));
        if (retuned) {
            // The window gave every part the new tuning while paused; what the resume sends of
            // it goes at once, before the music.
            for (const auto& [block, frame] : tunings) {
                EXPECT_LE(millisecondsApart(frame, resumed), 20.0) << block;
            }
        } else {
            EXPECT_TRUE(tunings.empty()) << "the parts hold their tuning";
        }
        forms->playback().stop();
        receiver->clear();
    }
}

}  // namespace
}  // namespace tonvel
