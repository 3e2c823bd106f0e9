/*
 * Tests the Roland GS data set: the checksum against a rule written out independently, the frame
 * GsDataSet::build rebuilds, the texts for the four failures of a long message, and the two ways
 * MidiPort sends a data set, checked against a recording driver whose log lists prepare, wait and
 * long events in order.
 */
#include "midi/gs/gs_data_set.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "midi/midi_port.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using test::EventLog;
using test::RecordingDriver;
using test::RecordingWaits;

// The rule, written out independently: address, data and checksum sum to a multiple of 128.
std::uint8_t checksumByRule(const std::vector<std::uint8_t>& bytes) {
    // For 40 01 33 40 the sum is 180, 180 % 128 is 52 and 128 - 52 gives 0x4C; the outer % 128
    // turns a multiple of 128 into 0 instead of 128.
    const int sum = std::accumulate(bytes.begin(), bytes.end(), 0);
    return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

TEST(GsChecksum, FollowsTheRuleOnEveryKindOfMessageTheProgramSends) {
    const std::vector<std::vector<std::uint8_t>> cases{
        {0x40, 0x01, 0x33, 0x40},  // reverb level 64
        {0x40, 0x01, 0x31, 0x04},  // reverb character 4
        {0x40, 0x01, 0x52, 0x6D},  // delay time centre 109: the sum is 256
        {0x40, 0x00, 0x7F, 0x00},  // GS reset
        {0x40, 0x11, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40},
        {0x40, 0x01, 0x40, 0x00},
        {0x00, 0x00, 0x00, 0x00},
        {0x7F, 0x7F, 0x7F, 0x7F},
    };
    for (const auto& bytes : cases) {
        const std::uint8_t sum = GsChecksum(bytes);
        EXPECT_EQ(sum, checksumByRule(bytes));
        EXPECT_LT(sum, 0x80);
    }
    // A sum that is a multiple of 128 gives 00, never 80.
    EXPECT_EQ(GsChecksum(std::vector<std::uint8_t>{0x40, 0x01, 0x52, 0x6D}), 0x00);
    // The stored reset carries the checksum the rule gives.
    EXPECT_EQ(GsResetMessage[9], GsChecksum(std::vector<std::uint8_t>(GsResetMessage.begin() + 5,
                                                                      GsResetMessage.begin() + 9)));
}

TEST(GsDataSet, RebuildsTheWholeFrameForEachMessage) {
    GsDataSet message;
    const std::uint8_t twelve[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x7F};
    message.build({0x40, 0x11, 0x40}, twelve);
    // 22 bytes: five header bytes, three of address, twelve of data, the checksum and F7, so the
    // last data byte is at 19.
    ASSERT_EQ(message.size(), 22u);
    EXPECT_EQ(test::hexBytes(message.data(), 8), "F0 41 10 42 12 40 11 40");
    EXPECT_EQ(message.data()[19], 0x7F);
    EXPECT_EQ(message.data()[21], 0xF7);

    const std::uint8_t one[1] = {0x41};
    // The shorter frame is 11 bytes with nothing left over from the first; 40+01+33+41 is 181,
    // which gives checksum 0x4B.
    message.build({0x40, 0x01, 0x33}, one);
    EXPECT_EQ(test::hexBytes(message.data(), message.size()), "F0 41 10 42 12 40 01 33 41 4B F7");
}

TEST(GsSendErrorText, NamesTheFourFailuresOfALongMessage) {
    EXPECT_EQ(gsSendErrorText(MIDIERR_NOTREADY), "error1");
    EXPECT_EQ(gsSendErrorText(MIDIERR_UNPREPARED), "error2");
    EXPECT_EQ(gsSendErrorText(MMSYSERR_INVALHANDLE), "error3");
    EXPECT_EQ(gsSendErrorText(MMSYSERR_INVALPARAM), "error4");
    // Any other result has no text.
    for (MidiResult other : {0u, 1u, 2u, 6u, 20u, 65u, 99u}) {
        EXPECT_FALSE(gsSendErrorText(other).has_value()) << other;
    }
}

class GsSend : public ::testing::Test {
  protected:
    void SetUp() override {
        port.listDevices();
        port.openAtStart(0);
        log.clear();
        const std::uint8_t data[1] = {0x40};
        // The message every send test uses: address 40 01 33 with data 0x40.
        sender.message.build({0x40, 0x01, 0x33}, data);
    }
    EventLog log;
    RecordingDriver driver{log};
    RecordingWaits waits{log};
    MidiPort port{driver, waits};
    GsSender sender;
};

TEST_F(GsSend, SingleAttemptPreparesWaitsSendsAndWaitsKeepingTheResult) {
    // longResults gives the results of the driver's long sends in turn.
    driver.longResults = {MIDIERR_NOTREADY};
    // A single attempt prepares, waits the first duration, sends, waits the second, and keeps the
    // driver's result in midiResult.
    port.SendGsDataSet(sender, std::chrono::milliseconds(30), std::chrono::milliseconds(10));
    EXPECT_EQ(log.events, (std::vector<std::string>{"prepare 0 11/64", "wait 30",
                                                    "long 0 F0 41 10 42 12 40 01 33 40 4C F7 = 67",
                                                    "wait 10"}));
    EXPECT_EQ(port.midiResult(), MIDIERR_NOTREADY);
}

TEST_F(GsSend, RetryingFormStopsAtTheFirstSuccessAndCountsTheFailures) {
    const std::string message = "long 0 F0 41 10 42 12 40 01 33 40 4C F7";
    // Two failures then a success: the third long send, logged without a result, ends the loop,
    // and the return value counts the two failures.
    driver.longResults = {MIDIERR_NOTREADY, MIDIERR_NOTREADY};
    EXPECT_EQ(port.sendGsDataSetWithRetry(sender, MidiPort::RetryOrder::WaitThenPrepare,
                                          std::chrono::milliseconds(300)),
              2);
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "wait 300", "prepare 0 11/64", message + " = 67", "wait 800",
                              message + " = 67", "wait 800", message, "wait 800"}));
    EXPECT_EQ(port.midiResult(), MMSYSERR_NOERROR) << "the retrying form keeps no result";

    log.clear();
    // With seven failures queued the loop still stops after five sends, and PrepareThenWait puts
    // the prepare ahead of the first wait.
    driver.longResults = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(port.sendGsDataSetWithRetry(sender, MidiPort::RetryOrder::PrepareThenWait,
                                          std::chrono::milliseconds(300)),
              5);
    EXPECT_EQ(log.events.front(), "prepare 0 11/64");
    EXPECT_EQ(log.events[1], "wait 300");
    EXPECT_EQ(log.only("long").size(), 5u);
    EXPECT_EQ(log.only("wait 800").size(), 6u) << "after each failure, then once more";
}

}  // namespace
}  // namespace tonvel
