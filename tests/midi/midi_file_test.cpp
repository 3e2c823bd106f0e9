#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "midi/midi_file_player.h"
#include "midi/midi_file_writer.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/midi_file_builder.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using test::MidiFileBuilder;
using Bytes = std::vector<std::uint8_t>;

/// "seconds: bytes" for each event, the seconds to the millisecond.
std::vector<std::string> listing(const MidiFile& file) {
    std::vector<std::string> out;
    for (const MidiFileEvent& e : file.events) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f: ", e.seconds);
        out.push_back(at + test::hexBytes(e.bytes().data(), e.bytes().size()));
    }
    return out;
}

MidiFile read(const Bytes& bytes) {
    auto result = readMidiFile(bytes);
    if (auto* error = std::get_if<MidiFileError>(&result)) {
        ADD_FAILURE() << "refused: " << error->reason;
        return {};
    }
    return std::get<MidiFile>(std::move(result));
}

TEST(MidiFileReader, AFormatZeroFileWithRunningStatusPlaysAtItsTempo) {
    // 480 ticks a quarter at 120 a minute: a quarter is half a second.
    const Bytes bytes = MidiFileBuilder(0, 480)
                            .track()
                            .event(0, {0xC0, 0x05})
                            .event(0, {0x90, 0x3C, 0x64})
                            .event(0, {0x40, 0x64})  // running status
                            .event(480, {0x3C, 0x00})
                            .event(0, {0xFF, 0x01, 0x03, 'a', 'b', 'c'})  // text: passed over
                            .event(0, {0x80, 0x40, 0x40})
                            .event(240, {0xE3, 0x00, 0x40})
                            .endOfTrack(240)
                            .bytes();
    const MidiFile file = read(bytes);
    EXPECT_EQ(listing(file),
              (std::vector<std::string>{"0.000: C0 05", "0.000: 90 3C 64", "0.000: 90 40 64",
                                        "0.500: 90 3C 00", "0.500: 80 40 40", "0.750: E3 00 40"}));
    EXPECT_EQ(file.channels, 0x0009);
    EXPECT_DOUBLE_EQ(file.lengthSeconds, 1.0);
    EXPECT_EQ(file.firstTempo, 500000u);
}

// The tempo of the first track times every track; at one time the tracks keep their order.
TEST(MidiFileReader, AFormatOneFileMergesItsTracksUnderOneTempoMap) {
    const Bytes bytes = MidiFileBuilder(1, 96)
                            .track()
                            .tempo(0, 1000000)   // 60 a minute: a quarter is a second
                            .tempo(192, 250000)  // after two seconds, 240 a minute
                            .endOfTrack()
                            .track()
                            .event(96, {0x91, 0x3C, 0x50})
                            .event(96, {0x81, 0x3C, 0x00})
                            .event(96, {0x91, 0x3E, 0x50})
                            .endOfTrack(96)
                            .track()
                            .event(192, {0x92, 0x40, 0x50})
                            .bytes();
    const MidiFile file = read(bytes);
    EXPECT_EQ(listing(file), (std::vector<std::string>{"1.000: 91 3C 50", "2.000: 81 3C 00",
                                                       "2.000: 92 40 50", "2.250: 91 3E 50"}));
    EXPECT_EQ(file.firstTempo, 1000000u);
    EXPECT_EQ(file.channels, 0x0006);
    EXPECT_DOUBLE_EQ(file.lengthSeconds, 2.5);
}

TEST(MidiFileReader, SmpteTimeAndSystemExclusiveMessagesWholeOrInPackets) {
    // 25 frames of 40 ticks: a tick is a millisecond, whatever the tempo.
    const Bytes bytes =
        MidiFileBuilder(0, 0xE728)
            .track()
            .tempo(0, 100000)
            .sysex(10, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
            .event(5, {0xF0, 0x03, 0x7E, 0x7F, 0x09})  // a first packet
            .event(5, {0xF7, 0x02, 0x01, 0xF7})        // and its last
            .event(5, {0xF7, 0x01, 0xFA})              // an escape: not a message
            .event(5, {0x99, 0x24, 0x7F})
            .bytes();
    const MidiFile file = read(bytes);
    EXPECT_EQ(listing(file),
              (std::vector<std::string>{"0.010: F0 41 10 42 12 40 00 7F 00 41 F7",
                                        "0.020: F0 7E 7F 09 01 F7", "0.030: 99 24 7F"}));
}

// Short system-exclusive messages are kept with their event, longer ones in a buffer the list
// shares: each comes back whole and in its place, however the tracks interleave.
TEST(MidiFileReader, InterleavedTracksKeepEveryMessageOfAnyLengthInItsPlace) {
    const Bytes bytes =
        MidiFileBuilder(1, 1000)  // 120 a minute: a tick is half a millisecond
            .track()
            .sysex(0, {0xF0, 0xF7})
            .event(2, {0xF0, 0x02, 0x01, 0x02})  // a first packet, then a note
            .event(0, {0x90, 0x3C, 0x64})
            .event(2, {0xF7, 0x02, 0x03, 0xF7})  // its last: five bytes in all
            .event(2, {0xF0, 0x01, 0x05})        // never ended: dropped
            .endOfTrack(2)
            .track()
            .sysex(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
            .event(2, {0xF7, 0x01, 0xF7})  // an escape, not the end of the above
            .sysex(0, {0xF0, 0x01, 0x02, 0xF7})
            .event(4, {0xC3, 0x07})
            .track()
            .sysex(2, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
            .event(0, {0xB2, 0x07, 0x64})
            .sysex(2, {0xF0, 0x0A, 0xF7})
            .bytes();
    const MidiFile file = read(bytes);
    EXPECT_EQ(listing(file),
              (std::vector<std::string>{
                  "0.000: F0 F7", "0.000: F0 7E 7F 09 01 F7", "0.001: 90 3C 64",
                  "0.001: F0 01 02 F7", "0.001: F0 41 10 42 12 40 00 7F 00 41 F7",
                  "0.001: B2 07 64", "0.002: F0 01 02 03 F7", "0.002: F0 0A F7", "0.003: C3 07"}));
    EXPECT_EQ(file.channels, 0x000D);
    EXPECT_DOUBLE_EQ(file.lengthSeconds, 0.004);
    // A copy of the list is as whole as the list.
    const MidiFile copy = file;
    EXPECT_EQ(listing(copy), listing(file));
}

// The most bytes and events a file may have are read; one more of either is refused.
TEST(MidiFileReader, ReadsTheMostEventsAndBytesAllowedAndRefusesOneMore) {
    // One track: a note and then notes in running status; its end counts as an event too.
    auto notes = [](std::size_t events) {
        Bytes track{0x00, 0x90, 0x3C, 0x64};
        for (std::size_t i = 2; i < events; ++i) {
            track.insert(track.end(), {0x01, static_cast<std::uint8_t>(i & 0x7F), 0x64});
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        Bytes file = MidiFileBuilder(0, 96).bytes(1);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        for (int shift = 24; shift >= 0; shift -= 8) {
            file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
        }
        file.insert(file.end(), track.begin(), track.end());
        return file;
    };
    const MidiFile most = read(notes(MIDI_FILE_MOST_EVENTS));
    EXPECT_EQ(most.events.size(), MIDI_FILE_MOST_EVENTS - 1);
    EXPECT_EQ(Bytes(most.events.back().bytes().begin(), most.events.back().bytes().end()),
              (Bytes{0x90, (MIDI_FILE_MOST_EVENTS - 1) & 0x7F, 0x64}));

    // A text passed over, then a note, to the last byte allowed.
    const std::size_t textLength = MIDI_FILE_MOST_BYTES - 14 - 8 - 7 - 4;
    Bytes text{0xFF, 0x01};
    for (int shift = 21; shift >= 0; shift -= 7) {
        text.push_back(
            static_cast<std::uint8_t>((textLength >> shift & 0x7F) | (shift ? 0x80 : 0)));
    }
    text.resize(text.size() + textLength, 'a');
    text.insert(text.end(), {0x00, 0x90, 0x3C, 0x64});
    Bytes largest = MidiFileBuilder(0, 96).track().event(0, text).bytes();
    ASSERT_EQ(largest.size(), MIDI_FILE_MOST_BYTES);
    ASSERT_EQ(read(largest).events.size(), 1u);

    largest.push_back(0x00);
    for (const Bytes& refused : {notes(MIDI_FILE_MOST_EVENTS + 1), largest}) {
        const auto result = readMidiFile(refused);
        const auto* error = std::get_if<MidiFileError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->reason, "ファイルが大きすぎます");
    }
}

TEST(MidiFileReader, RefusesFormatTwoAndBrokenFilesWithTheReason) {
    const Bytes good = MidiFileBuilder(0, 96).track().event(0, {0x90, 0x3C, 0x64}).bytes();
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes truncated = good;
    truncated.pop_back();
    const std::vector<std::pair<const char*, Bytes>> cases{
        {"フォーマット 2", MidiFileBuilder(2, 96).track().event(0, {0x90, 0x3C, 0x64}).bytes()},
        {"MIDI ファイルではありません", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6}},
        {"MIDI ファイルではありません", Bytes{}},
        {"途中で切れています", truncated},
        {"途中で切れています", MidiFileBuilder(1, 96).track().endOfTrack().bytes(2)},
        {"壊れたイベント", MidiFileBuilder(0, 96).track().event(0, {0x3C, 0x64}).bytes()},
        {"壊れたイベント", MidiFileBuilder(0, 96).track().event(0, {0xF1, 0x00}).bytes()},
        {"壊れたイベント", MidiFileBuilder(0, 96).track().event(0, {0x90, 0x3C, 0x80}).bytes()},
        {"壊れたイベント",
         MidiFileBuilder(0, 96).track().event(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}).bytes()},
        {"壊れたイベント",  // a status byte inside a message that came in packets
         MidiFileBuilder(0, 96)
             .track()
             .event(0, {0xF0, 0x02, 0x01, 0xF0})
             .event(0, {0xF7, 0x02, 0x02, 0xF7})
             .bytes()},
        {"壊れたイベント",
         [] {  // a delta of five bytes
             Bytes b = MidiFileBuilder(0, 96).track().bytes();
             const Bytes body{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64};
             b[b.size() - 1] = static_cast<std::uint8_t>(body.size());
             b.insert(b.end(), body.begin(), body.end());
             return b;
         }()},
        {"時間の単位", withByte(13, 0x00)},
        {"時間の単位", MidiFileBuilder(0, 0xE500).track().bytes()},
        {"トラックがありません", MidiFileBuilder(0, 96).bytes()},
    };
    for (const auto& [reason, bytes] : cases) {
        const auto result = readMidiFile(bytes);
        const auto* error = std::get_if<MidiFileError>(&result);
        ASSERT_NE(error, nullptr) << reason;
        EXPECT_NE(error->reason.find(reason), std::string::npos)
            << error->reason << " for " << reason;
    }
}

// Files as programs write them (abc2midi's format-1 files with their tempo and text, csvmidi's
// with a system-exclusive message and pedal): each reads whole, with sound in it.
TEST(MidiFileReader, ReadsRealFiles) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TONVEL_MIDI_FILES)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const MidiFile file = read(bytes);
        EXPECT_FALSE(file.events.empty()) << entry.path();
        EXPECT_GT(file.lengthSeconds, 0.0) << entry.path();
        EXPECT_NE(file.channels, 0) << entry.path();
        ++files;
    }
    EXPECT_GE(files, 10);
}

// What the recorder writes reads back as it was played, each message within half a tick.
TEST(MidiFileWriter, WhatItWritesReadsBackAtItsTimes) {
    const std::vector<TimedMessage> played{{0.0, test::GS_RESET_BYTES},
                                           {0.25, {0x90, 0x3C, 0x64}},
                                           {0.5, {0xC0, 0x05}},
                                           {1.5, {0x80, 0x3C, 0x40}},
                                           {1.5, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                           {1.49, {0xB0, 0x40, 0x00}},
                                           {300.0, {0xE0, 0x00, 0x40}}};
    for (const std::uint32_t tempo : {500000u, 375000u}) {
        const MidiFile file = read(writeMidiFile(played, tempo));
        EXPECT_EQ(file.format, 0);
        EXPECT_EQ(file.firstTempo, tempo);
        ASSERT_EQ(file.events.size(), played.size());
        const double halfTick = tempo / 1e6 / WRITTEN_TICKS_PER_QUARTER / 2;
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(Bytes(file.events[i].bytes().begin(), file.events[i].bytes().end()),
                      played[i].bytes)
                << i;
            // A message never goes before the one ahead of it.
            const double expected = i == 5 ? 1.5 : played[i].seconds;
            EXPECT_NEAR(file.events[i].seconds, expected, halfTick + 1e-9) << i;
        }
    }
}

TEST(MidiFilePlayer, KnowsTheMessagesThatResetOrTuneAModule) {
    const std::vector<std::pair<Bytes, bool>> cases{
        {test::GS_RESET_BYTES, true},
        {test::gsDataSet({0x40, 0x13, 0x40, 64, 64, 64}), true},  // part 3's scale tuning
        {test::gsDataSet({0x40, 0x10, 0x3F, 0, 64}), true},       // reaching into it
        {test::gsDataSet({0x40, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}), true},  // master tune
        {test::gsDataSet({0x40, 0x01, 0x30, 0x04}), false},                   // reverb macro
        {test::gsDataSet({0x40, 0x11, 0x15, 0x00}), false},                   // part 1's channel
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, true},                         // GM system on
        {{0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x40, 0xF7}, true},             // master fine tuning
        {{0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x40, 0xF7}, true},         // master coarse tuning
        {{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}, false},        // master volume
        {{0xF0, 0x7E, 0x7F, 0x08, 0x08, 0x00, 0x00, 0x01, 0xF7}, true},   // an octave tuning
        {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, true},   // XG system on
        {{0xF0, 0x43, 0x10, 0x4C, 0x08, 0x01, 0x43, 0x40, 0xF7}, true},   // part 2's scale tuning
        {{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0xF7}, false},  // reverb type
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(resetsOrTunes(message), expected)
            << test::hexBytes(message.data(), message.size());
    }
}

/// A file that plays on channels 1 and 3 over 0.3 s (by default): its own GS reset and scale
/// tuning first, then an event every `ticks` ticks of 5 ms.
Bytes aShortPiece(std::uint32_t ticks = 20) {
    return MidiFileBuilder(1, 100)  // 120 a minute: a tick is 5 ms
        .track()
        .sysex(0, test::GS_RESET_BYTES)
        .sysex(0,
               test::gsDataSet({0x40, 0x11, 0x40, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}))
        .event(0, {0x90, 0x3C, 0x64})
        .event(0, {0x92, 0x40, 0x64})
        .event(ticks, {0x80, 0x3C, 0x40})  // at 0.1 s
        .event(ticks, {0x90, 0x43, 0x64})  // at 0.2 s, held to the end
        .event(ticks, {0xB0, 0x07, 0x64})  // at 0.3 s
        .bytes();
}

class Player : public ::testing::Test {
  protected:
    Player() {
        driver.devices = {"Synth A", "Synth B"};
        driver.open(handle, 0);
        log.clear();
    }
    /// The file's messages as they went out, and the prelude's.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const std::string& e : log.only("short")) {
            out.push_back(e);
        }
        return out;
    }

    test::EventLog log;
    test::RecordingDriver driver{log};
    MidiOutHandle handle = 0;
    PartsInPlay parts;
    std::mutex keysMutex;
    std::vector<std::string> keys;
    std::atomic<int> finished{0};
    MidiFilePlayer player{driver, parts,
                          [this](int note, bool on) {
                              const std::lock_guard lock(keysMutex);
                              keys.push_back(std::to_string(note) + (on ? " on" : " off"));
                          },
                          [this] { ++finished; }};
};

TEST_F(Player, TunesThePartsFirstLeavesTheFilesOwnTuningOutAndEndsEveryNote) {
    player.load(read(aShortPiece()));
    player.outputOpened(handle);
    const Bytes tuning =
        test::gsDataSet({0x40, 0x13, 0x40, 50, 60, 70, 64, 64, 64, 64, 64, 64, 64, 64, 64});
    player.play({tuning});
    EXPECT_EQ(parts.channels(), 0x0005);
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }, std::chrono::seconds(5)));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(parts.channels(), 0) << "no part plays after the end";
    EXPECT_EQ(log.only("long"),
              (std::vector<std::string>{"long 0 " + test::hexBytes(tuning.data(), tuning.size())}))
        << "the file's own reset and tuning are left out";
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "short 0 90 3C 64", "short 0 92 40 64", "short 0 80 3C 40",
                          "short 0 90 43 64", "short 0 B0 07 64",
                          // the end: the notes still held, the pedals, all notes off
                          "short 0 80 43 40", "short 0 82 40 40", "short 0 B0 40 00",
                          "short 0 B2 40 00", "short 0 B0 7B 00", "short 0 B2 7B 00"}));
    // Every key that lit went out again.
    const std::lock_guard lock(keysMutex);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"60 on", "64 on", "60 off", "67 on", "67 off", "64 off"}));
}

TEST_F(Player, KeepsTheFilesOwnTuningWhenAsked) {
    player.load(read(aShortPiece()));
    player.outputOpened(handle);
    player.keepFileTuning(true);
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(log.only("long").size(), 2u);
}

// A pause ends what sounds and goes on from there; a stop goes back to the start; a new output
// takes the music over after the old one's notes ended.
TEST_F(Player, PauseStopAndAnOutputSwitchLeaveNoNoteSounding) {
    player.load(read(aShortPiece(100)));  // half a second between its events: time to pause
    player.outputOpened(handle);
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return sent().size() >= 2; }, std::chrono::seconds(2)));
    player.pause();
    EXPECT_FALSE(player.playing());
    const double at = player.position();
    EXPECT_GT(at, 0.0);
    EXPECT_LT(at, 0.5);
    const std::vector<std::string> paused = sent();
    ASSERT_EQ(paused.size(), 2u + 2 + 4);  // two notes on; their offs; pedals and all notes off
    EXPECT_EQ(paused[2], "short 0 80 3C 40");
    EXPECT_EQ(paused[3], "short 0 82 40 40");

    log.clear();
    MidiOutHandle other = 0;
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return !sent().empty(); }, std::chrono::seconds(2)));
    player.outputClosing();
    driver.open(other, 1);
    player.outputOpened(other);
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }, std::chrono::seconds(5)));
    const std::vector<std::string> after = sent();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "short 0 80 3C 40") << "the paused file goes on where it stood";
    EXPECT_EQ(after.back(), "short 1 B2 7B 00") << "and ends on the new output";

    log.clear();
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return !sent().empty(); }, std::chrono::seconds(2)));
    player.stop();
    EXPECT_EQ(player.position(), 0.0);
    EXPECT_EQ(parts.channels(), 0);
}

}  // namespace
}  // namespace tonvel
