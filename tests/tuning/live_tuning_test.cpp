/*
 * Tests LiveTuningDriver over a RecordingDriver that writes each call it gets into an EventLog as
 * text. In the fixed mode messages pass unchanged. In the just mode a note that changes its
 * chord's tuning is preceded by tuning system exclusives, decoded here back into cents. Messages
 * given a due time are held until handedOver, so a chord struck at once gets a single tuning.
 */
#include "tuning/live_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/recording_driver.h"

namespace tonvel {
namespace {

using test::EventLog;
using test::RecordingDriver;

// Drops the verb and device fields and reads the rest as hex, so "short 0 90 3C 64" gives 90 3C
// 64.
std::vector<std::uint8_t> bytesOf(const std::string& event) {
    // "long 0 F0 7F ..." or "short 0 90 3C 64"
    std::istringstream in(event);
    std::string verb;
    std::string device;
    in >> verb >> device;
    std::vector<std::uint8_t> bytes;
    std::string hex;
    while (in >> hex) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
}

/// The cents of the twelve pitch classes a two-byte octave tuning carries.
FineTuning decodeMts2(const std::vector<std::uint8_t>& m) {
    // F0 7F 7F 08 09 ff gg hh, then msb lsb for C ... B, F7
    FineTuning cents{};
    for (std::size_t i = 0; i < 12; ++i) {
        // 14 bits, msb first, with 8192 as zero and 100/8192 cents a step, so 0x40 0x00 decodes to
        // 0 cents.
        const int value = m[8 + 2 * i] << 7 | m[9 + 2 * i];
        cents[i] = (value - 8192) * 100.0 / 8192.0;
    }
    return cents;
}

std::uint32_t word(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    return shortMessageWord(status, d1, d2);
}

class LiveTuningTest : public ::testing::Test {
  protected:
    // Opening in SetUp fills handle, which every later call passes.
    void SetUp() override { ASSERT_EQ(recorder.open(handle, 0), MMSYSERR_NOERROR); }

    /// The events a message made, the prepares left out.
    std::vector<std::string> play(std::uint32_t message) {
        // Cleared first so only this message's events are returned.
        log.clear();
        live.shortMessage(handle, message);
        std::vector<std::string> sent;
        for (const std::string& event : log.all()) {
            // rfind at position 0 is a prefix test: prepare calls are dropped.
            if (event.rfind("prepare", 0) != 0) {
                sent.push_back(event);
            }
        }
        return sent;
    }

    EventLog log;
    RecordingDriver recorder{log};
    // Declared in this order because each member is built from the one before it.
    LiveTuningDriver live{recorder};
    MidiOutHandle handle = 0;
};

TEST_F(LiveTuningTest, TheFixedModePassesEverythingOnAsItIs) {
    // No setMode call is made here, so this is the driver's starting mode.
    EXPECT_EQ(play(word(0x90, 60, 100)), std::vector<std::string>{"short 0 90 3C 64"});
    EXPECT_EQ(play(word(0x90, 64, 100)), std::vector<std::string>{"short 0 90 40 64"});
    EXPECT_EQ(play(word(0x80, 60, 127)), std::vector<std::string>{"short 0 80 3C 7F"});
}

TEST_F(LiveTuningTest, EachNewNoteIsPrecededByTheTuningThatMakesItsChordPure) {
    LiveTuningBasis basis;
    basis.format = TuningFormat::Mts2;
    basis.temperament = {0, -10, -7, -6, -14, -2, -10, -4, -8, -11, -4, -12};  // Kirnberger III
    live.setBasis(basis);
    // Switching to the just mode with nothing sounding sends nothing.
    EXPECT_TRUE(live.setMode(TuningMode::Just).empty());

    FineTuning inForce = basis.temperament;
    for (const std::uint8_t note : {60, 64, 67}) {
        const auto sent = play(word(0x90, note, 100));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "short 0 90 " + test::hexBytes(&note, 1) + " 64");
        // Every event before the note is a tuning; the last one decoded is the one in force.
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
            inForce = decodeMts2(bytesOf(sent[i]));
        }
    }
    // C E G at 5:4 and 3:2 above C, to the two-byte form's step.
    constexpr double STEP = 100.0 / 8192.0;
    EXPECT_NEAR(400 + inForce[4] - inForce[0], 1200 * std::log2(5.0 / 4.0), STEP);
    EXPECT_NEAR(700 + inForce[7] - inForce[0], 1200 * std::log2(3.0 / 2.0), STEP);
    EXPECT_NEAR((inForce[0] + inForce[4] + inForce[7]) / 3,
                (basis.temperament[0] + basis.temperament[4] + basis.temperament[7]) / 3, STEP);
    for (const std::size_t silent : {1u, 2u, 3u, 5u, 6u, 8u, 9u, 10u, 11u}) {
        EXPECT_NEAR(inForce[silent], basis.temperament[silent], STEP) << silent;
    }

    // A note that changes nothing, and the end of notes, send no tuning.
    EXPECT_EQ(play(word(0x90, 72, 100)).size(), 1u) << "C again, an octave up";
    EXPECT_EQ(play(word(0x80, 64, 64)), std::vector<std::string>{"short 0 80 40 40"});
}

TEST_F(LiveTuningTest, GsPartsThatPlayedAreRetunedAndTheFixedModeGivesTheTemperamentBack) {
    LiveTuningBasis basis;
    // A default basis; the messages that follow are GS scale tunings, one for each part that has
    // played.
    live.setBasis(basis);
    live.setMode(TuningMode::Just);
    play(word(0x90, 60, 100));
    // Channel 10 is left out, so only parts 1 and 2 are retuned.
    play(word(0x99, 36, 100));  // the drums are not tuned
    const auto sent = play(word(0x91, 64, 100));
    ASSERT_EQ(sent.size(), 3u);
    // Parts 1 and 2: 40 11 40 and 40 12 40, E 14 cents below C's offset, rounded.
    EXPECT_EQ(sent[0].substr(0, 29), "long 0 F0 41 10 42 12 40 11 4");
    EXPECT_EQ(sent[1].substr(0, 29), "long 0 F0 41 10 42 12 40 12 4");
    const auto part1 = bytesOf(sent[0]);
    // One-byte offsets are centred on 0x40; E's pure third is 386.31 - 400 = -13.69 cents, rounded
    // to -14.
    EXPECT_EQ(part1[8 + 4] - part1[8], -14);
    EXPECT_EQ(sent[2], "short 0 91 40 64");

    // Going back to fixed sends one message to each retuned part, all twelve classes at 0x40.
    const MidiMessages back = live.setMode(TuningMode::Fixed);
    ASSERT_EQ(back.size(), 2u);
    for (const auto& message : back) {
        for (std::size_t i = 8; i < 20; ++i) {
            EXPECT_EQ(message[i], 0x40) << "equal temperament again";
        }
    }
    EXPECT_EQ(play(word(0x90, 67, 100)), std::vector<std::string>{"short 0 90 43 64"});
}

TEST_F(LiveTuningTest, AChordAPlayerHandsOverAtOnceTakesOneTuningBeforeItsFirstNote) {
    LiveTuningBasis basis;
    basis.format = TuningFormat::Mts2;
    live.setBasis(basis);
    live.setMode(TuningMode::Just);
    // Due 20 ms ahead, so nothing is sent by the time time-stamped delivery is checked.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    log.clear();
    for (const std::uint8_t note : {60, 64, 67}) {
        live.shortMessageAt(handle, word(0x90, note, 100), due);
    }
    EXPECT_TRUE(log.only("short").empty()) << "held until the player has handed them all over";
    live.handedOver(handle);
    std::vector<std::string> sent;
    for (const std::string& event : log.all()) {
        if (event.rfind("prepare", 0) != 0) {
            sent.push_back(event);
        }
    }
    // One tuning for the whole chord, then its three notes in order.
    ASSERT_EQ(sent.size(), 4u);
    const FineTuning tuned = decodeMts2(bytesOf(sent[0]));
    EXPECT_NEAR(400 + tuned[4] - tuned[0], 1200 * std::log2(5.0 / 4.0), 0.02);
    EXPECT_NEAR(700 + tuned[7] - tuned[0], 1200 * std::log2(3.0 / 2.0), 0.02);
    EXPECT_EQ(sent[1], "short 0 90 3C 64");
    EXPECT_EQ(sent[3], "short 0 90 43 64");

    // A later due time, or a message at once, sends on what waits before it.
    log.clear();
    // A note-off due now waits; the note-on due later sends it on, so one short message is logged.
    live.shortMessageAt(handle, word(0x80, 60, 64), due);
    live.shortMessageAt(handle, word(0x90, 65, 100), due + std::chrono::milliseconds(1));
    EXPECT_EQ(log.only("short").size(), 1u);
    // A message sent at once first sends what still waits, then itself: three short messages in
    // all.
    live.shortMessage(handle, word(0xB0, 64, 0));
    EXPECT_EQ(log.only("short").size(), 3u);
}

}  // namespace
}  // namespace tonvel
