#include "midi/jack/jack_backend.h"
#include "midi/system_driver.h"

#include <gtest/gtest.h>

#include <chrono>

#include "midi/jack/midi_queue.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/jack_server.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using test::JackServer;
using test::MidiReceiver;
using test::waitUntil;
using Messages = std::vector<std::string>;

std::string popText(MidiQueue& queue) {
    std::uint8_t out[MidiQueue::MAX_MESSAGE];
    const std::size_t size = queue.pop(out);
    return test::hexBytes(out, size);
}

TEST(MidiQueue, CarriesWholeMessagesInOrderAcrossTheRingsEnd) {
    MidiQueue queue(64);
    const std::uint8_t note[3] = {0x90, 0x3C, 0x64};
    const std::vector<std::uint8_t>& sysex = test::GS_RESET_BYTES;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(queue.push(note, 3));
        ASSERT_TRUE(queue.push(sysex.data(), sysex.size()));
        EXPECT_EQ(popText(queue), "90 3C 64");
        EXPECT_EQ(popText(queue), test::GS_RESET_TEXT);
        EXPECT_EQ(queue.peekSize(), 0u);
    }
}

TEST(MidiQueue, RefusesWhatDoesNotFitWhole) {
    MidiQueue queue(32);
    std::uint8_t big[MidiQueue::MAX_MESSAGE + 1] = {};
    EXPECT_FALSE(queue.push(big, 0));
    EXPECT_FALSE(queue.push(big, MidiQueue::MAX_MESSAGE + 1));
    int pushed = 0;
    while (queue.push(big, 11)) {
        ++pushed;
    }
    EXPECT_GT(pushed, 0);
    EXPECT_LT(pushed, 3) << "a full ring takes no part of a message";
    std::uint8_t out[MidiQueue::MAX_MESSAGE];
    for (int i = 0; i < pushed; ++i) {
        EXPECT_FALSE(queue.empty());
        EXPECT_EQ(queue.peekSize(), 11u);
        EXPECT_EQ(queue.pop(out), 11u);
    }
    EXPECT_EQ(queue.peekSize(), 0u);
    EXPECT_TRUE(queue.empty());
}

class JackBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("jackd")) {
            GTEST_SKIP() << "jackd is not installed (Debian: jackd2)";
        }
    }
    JackServer server;
};

TEST_F(JackBackend, WithoutAServerListsNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driverOver(makeJackBackend())->deviceCount(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(JackBackend, SendsShortAndSystemExclusiveMessagesWholeToThePort) {
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto driver = driverOver(makeJackBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    std::string name;
    ASSERT_EQ(driver->productName(0, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "receiver:in");

    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->deviceCount(), 1u) << "our own port is not a device";
    driver->shortMessage(handle, shortMessageWord(0x90, 0x3C, 0x64));
    const std::uint8_t tuning[22] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x40,
                                     0x40, 0x38, 0x44, 0x50, 0x32, 0x3E, 0x36, 0x42,
                                     0x4E, 0x30, 0x4E, 0x34, 0x7B, 0xF7};
    MidiHeader header{tuning, 22, 0};
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MIDIERR_UNPREPARED);
    driver->prepareHeader(handle, header, MIDI_HEADER_SIZE);
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x80, 0x3C, 0x7F));
    ASSERT_TRUE(
        waitUntil([&] { return receiver.messages().size() >= 3; }, std::chrono::seconds(3)));
    EXPECT_EQ(receiver.messages(), (Messages{"90 3C 64", test::hexBytes(tuning, 22), "80 3C 7F"}));

    receiver.clear();
    driver->reset(handle);
    ASSERT_TRUE(
        waitUntil([&] { return receiver.messages().size() >= 32; }, std::chrono::seconds(3)));
    EXPECT_EQ(receiver.messages().front(), "B0 7B 00");
    EXPECT_EQ(receiver.messages().back(), "BF 78 00");
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
}

TEST_F(JackBackend, TheFirstMessageAfterOpeningIsNeverLost) {
    // A message sent the moment the device opens has to wait for the connection to take
    // effect in the server; opening again and again makes a lost one show.
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto driver = driverOver(makeJackBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    for (std::uint8_t round = 0; round < 20; ++round) {
        MidiOutHandle handle = 0;
        ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
        driver->shortMessage(handle, shortMessageWord(0x90, round, 0x40));
        const std::uint8_t note[3] = {0x90, round, 0x40};
        const Messages expected{test::hexBytes(note, 3)};
        EXPECT_TRUE(
            waitUntil([&] { return !receiver.messages().empty(); }, std::chrono::seconds(3)));
        EXPECT_EQ(receiver.messages(), expected) << "round " << int(round);
        driver->close(handle);
        receiver.clear();
    }
}

TEST_F(JackBackend, AServerThatGoesAwayBreaksNothingAndTheDeviceOpensAgainWhenItIsBack) {
    ASSERT_TRUE(server.start());
    auto receiver = std::make_unique<MidiReceiver>();
    auto driver = driverOver(makeJackBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);

    receiver.reset();
    server.stop();
    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    MidiHeader header{reset.data(), 11, 0};
    driver->prepareHeader(handle, header, MIDI_HEADER_SIZE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil(
        [&] {
            driver->shortMessage(handle, shortMessageWord(0x90, 0x3C, 0x64));
            return driver->longMessage(handle, header, MIDI_HEADER_SIZE) != MMSYSERR_NOERROR;
        },
        std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);

    ASSERT_TRUE(server.start());
    MidiReceiver again;
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x90, 0x40, 0x50));
    ASSERT_TRUE(waitUntil([&] { return !again.messages().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(again.messages(), Messages{"90 40 50"});
    driver->close(handle);
}

}  // namespace
}  // namespace tonvel
