#include "midi/alsa/alsa_backend.h"
#include "midi/system_driver.h"
#include "support/expected.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace tonvel {
namespace {

class AlsaEncoding : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(snd_midi_event_new(1024, &encoder), 0); }
    void TearDown() override { snd_midi_event_free(encoder); }

    bool encode(const std::vector<std::uint8_t>& bytes) {
        return alsa::encodeMidiMessage(encoder, bytes.data(), bytes.size(), event);
    }

    snd_midi_event_t* encoder = nullptr;
    snd_seq_event_t event{};
};

TEST_F(AlsaEncoding, ChannelMessagesBecomeTheirEvents) {
    ASSERT_TRUE(encode({0x90, 0x3C, 0x64}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(event.data.note.channel, 0);
    EXPECT_EQ(event.data.note.note, 60);
    EXPECT_EQ(event.data.note.velocity, 100);

    ASSERT_TRUE(encode({0x80, 0x3C, 0x7F}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_NOTEOFF);

    ASSERT_TRUE(encode({0xB9, 0x78, 0x00}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(event.data.control.channel, 9);
    EXPECT_EQ(event.data.control.param, 120u);

    ASSERT_TRUE(encode({0xC0, 0x7F}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_PGMCHANGE);
    EXPECT_EQ(event.data.control.value, 127);
}

TEST_F(AlsaEncoding, ASystemExclusiveMessageTravelsWhole) {
    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    ASSERT_TRUE(encode(reset));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
    ASSERT_EQ(event.data.ext.len, reset.size());
    const auto* bytes = static_cast<const std::uint8_t*>(event.data.ext.ptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + reset.size()), reset);
}

TEST_F(AlsaEncoding, IncompleteBytesAreRefused) {
    EXPECT_FALSE(encode({0x90, 0x3C}));
    EXPECT_FALSE(encode({0xF0, 0x41, 0x10}));
    EXPECT_FALSE(encode({}));
}

TEST(AlsaSequencer, ListsAndOpensPortsOfALiveSequencer) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";
    }
    auto driver = driverOver(alsa::makeBackend());
    ASSERT_NE(driver, nullptr);
    const std::uint32_t count = driver->deviceCount();
    for (std::uint32_t id = 0; id < count; ++id) {
        std::string name;
        EXPECT_EQ(driver->productName(id, name), MMSYSERR_NOERROR);
        EXPECT_LE(name.size(), 31u);
    }
    MidiOutHandle handle = 0;
    EXPECT_EQ(driver->open(handle, count), MMSYSERR_BADDEVICEID);
}

TEST(AlsaSequencer, WithoutASequencerListsNothing) {
    if (::access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    EXPECT_EQ(alsa::makeBackend(), nullptr);
}

}  // namespace
}  // namespace tonvel
