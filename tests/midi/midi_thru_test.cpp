// The MIDI input's path to the output: the byte stream cut into messages as an instrument cuts
// it, every channel played on channel 1, and no note left sounding whatever happens.
#include "midi/midi_thru.h"

#include <gtest/gtest.h>

#include <map>

#include "midi/midi_stream.h"
#include "support/child_process.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

std::vector<std::string> parse(const std::vector<Bytes>& pieces) {
    MidiStreamParser parser;
    std::vector<std::string> out;
    for (const Bytes& piece : pieces) {
        parser.feed(piece, [&](const ChannelMessage& m) {
            out.push_back(test::hexBytes(m.bytes.data(), m.size));
        });
    }
    return out;
}

TEST(MidiStream, CutsMessagesAsAReceivingInstrumentDoes) {
    const struct {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<std::string> messages;
    } cases[] = {
        {"running status",
         {{0x93, 0x3C, 0x64, 0x3E, 0x50, 0x3C, 0x00}},
         {"93 3C 64", "93 3E 50", "93 3C 00"}},
        {"a message in pieces", {{0x90}, {0x3C}, {0x64, 0x40}, {0x10}}, {"90 3C 64", "90 40 10"}},
        {"real time inside a message", {{0x90, 0xF8, 0x3C, 0xFE, 0x64, 0xFA}}, {"90 3C 64"}},
        {"one data byte", {{0xC5, 0x10, 0x11, 0xD2, 0x40}}, {"C5 10", "C5 11", "D2 40"}},
        {"every kind",
         {{0x80, 1, 2, 0xA1, 3, 4, 0xB2, 7, 100, 0xE3, 0x00, 0x40}},
         {"80 01 02", "A1 03 04", "B2 07 64", "E3 00 40"}},
        {"system exclusive passed over and ends running status",
         {{0x90, 0x3C, 0x64, 0xF0, 0x41, 0x10, 0x42, 0xF7, 0x3C, 0x00, 0x91, 0x3C, 0x00}},
         {"90 3C 64", "91 3C 00"}},
        {"system common passed over",
         {{0xF2, 0x10, 0x20, 0xF1, 0x05, 0x90, 0x3C, 0x64}},
         {"90 3C 64"}},
        {"data with no status", {{0x3C, 0x64, 0x90, 0x3C, 0x64}}, {"90 3C 64"}},
        {"a status cuts a message short", {{0x90, 0x3C, 0x80, 0x3C, 0x40}}, {"80 3C 40"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.pieces), c.messages) << c.what;
    }
}

class Thru : public ::testing::Test {
  protected:
    void SetUp() override {
        driver.devices = {"Out A", "Out B"};
        driver.open(a, 0);
        driver.open(b, 1);
        thru.setOutput(a);
        log.clear();
    }
    void play(const Bytes& bytes) {
        thru.receive(bytes);
        thru.deliverPending();
    }
    Events sent() { return log.only("short"); }

    test::EventLog log;
    test::RecordingDriver driver{log};
    std::map<int, bool> keys;
    MidiThru thru{driver, [this](int note, bool on) { keys[note] = on; }};
    MidiOutHandle a = 0;
    MidiOutHandle b = 0;
};

TEST_F(Thru, EveryChannelPlaysOnChannelOneAndRealTimeAndSysExStayBehind) {
    play({0x95, 0x3C, 0x64, 0x40, 0x30, 0xF8, 0xB9, 0x07, 0x50, 0xC3, 0x05, 0xE2, 0x00,
          0x48, 0xAF, 0x3C, 0x20, 0xD1, 0x10, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xFE});
    // (The recording driver shows each packed word's three bytes.)
    EXPECT_EQ(sent(), (Events{"short 0 90 3C 64", "short 0 90 40 30", "short 0 B0 07 50",
                              "short 0 C0 05 00", "short 0 E0 00 48", "short 0 A0 3C 20",
                              "short 0 D0 10 00"}));
    EXPECT_TRUE(keys[0x3C]);
    EXPECT_TRUE(keys[0x40]);

    log.clear();
    play({0x85, 0x3C, 0x10, 0x95, 0x40, 0x00});  // a note-off, and a note-on at velocity 0
    EXPECT_EQ(sent(), (Events{"short 0 80 3C 10", "short 0 90 40 00"}));
    EXPECT_FALSE(keys[0x3C]);
    EXPECT_FALSE(keys[0x40]);
}

TEST_F(Thru, AChangeOfOutputEndsTheHeldNotesAndThePedalOnTheOldOne) {
    play({0x90, 0x3C, 0x64, 0x90, 0x43, 0x64, 0x80, 0x43, 0x00, 0xB0, 0x40, 0x7F});
    log.clear();
    thru.setOutput(b);
    EXPECT_EQ(sent(), (Events{"short 0 80 3C 40", "short 0 B0 40 00"}));
    EXPECT_FALSE(keys[0x3C]);

    // The note-off of a note begun before the change has nothing to end on the new output.
    log.clear();
    play({0x80, 0x3C, 0x00, 0x90, 0x30, 0x64});
    EXPECT_EQ(sent(), (Events{"short 1 90 30 64"}));

    // No output: nothing is sent, and nothing is left held for later.
    log.clear();
    thru.setOutput(std::nullopt);
    play({0x90, 0x31, 0x64});
    thru.setOutput(a);
    play({0x80, 0x31, 0x00});
    EXPECT_EQ(sent(), (Events{"short 1 80 30 40"}));
    EXPECT_FALSE(keys[0x31]) << "its key still went dark";
}

TEST_F(Thru, ALostInputOrANewOneEndsWhatItHeld) {
    play({0x90, 0x3C, 0x64, 0x90, 0x3E});  // the second note cut off by the loss
    log.clear();
    thru.lost();
    thru.deliverPending();
    EXPECT_EQ(sent(), (Events{"short 0 80 3C 40"}));
    // The stream starts afresh: the half message and its running status are gone.
    log.clear();
    play({0x64, 0x3E, 0x64});
    EXPECT_TRUE(sent().empty());

    play({0x90, 0x3C, 0x64});
    log.clear();
    thru.releaseHeld();
    EXPECT_EQ(sent(), (Events{"short 0 80 3C 40"}));

    // What a closed input sent and nobody played yet goes with it: no note starts after the
    // ends were sent.
    log.clear();
    thru.receive(Bytes{0x90, 0x40, 0x64});
    thru.releaseHeld();
    thru.deliverPending();
    EXPECT_TRUE(sent().empty());
}

TEST_F(Thru, ItsOwnThreadPlaysABurstWholeAndInOrder) {
    thru.start();
    Events expected;
    for (int i = 0; i < 1000; ++i) {
        const auto note = static_cast<std::uint8_t>(36 + i % 60);
        thru.receive(Bytes{0x90, note, 0x64});
        thru.receive(Bytes{0x80, note, 0x00});
        expected.push_back("short 0 90 " + test::hexBytes(&note, 1) + " 64");
        expected.push_back("short 0 80 " + test::hexBytes(&note, 1) + " 00");
    }
    ASSERT_TRUE(
        test::waitUntil([&] { return log.count() >= expected.size(); }, std::chrono::seconds(10)));
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(thru.dropped(), 0u);
}

}  // namespace
}  // namespace tonvel
