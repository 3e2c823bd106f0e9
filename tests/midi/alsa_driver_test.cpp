/*
 * Tests the ALSA backend two ways: the encoding of raw MIDI bytes into sequencer events through a
 * libasound encoder, which needs no device, and listing, opening and timed sending over a live
 * sequencer, skipped when /dev/snd/seq cannot be read and written. The timing test runs its own
 * sequencer client with an input port, finds that port among the driver's devices by name and
 * checks when the scheduled note-ons arrive. The last test covers a machine with no sequencer at
 * all.
 */
#include "midi/alsa/alsa_backend.h"
#include "midi/system_driver.h"
#include "support/expected.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tonvel {
namespace {

// Each test gets a fresh encoder with a 1024-byte buffer, freed in TearDown; the one event is
// refilled by each encode.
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
    // 0x3C is note 60 and 0x64 velocity 100, on the channel in the status byte's low nibble.
    EXPECT_EQ(event.data.note.velocity, 100);

    ASSERT_TRUE(encode({0x80, 0x3C, 0x7F}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_NOTEOFF);

    // 0xB9 is a controller on channel 9; 0x78 is parameter 120.
    ASSERT_TRUE(encode({0xB9, 0x78, 0x00}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(event.data.control.channel, 9);
    EXPECT_EQ(event.data.control.param, 120u);

    // A program change has only two bytes; its program lands in control.value.
    ASSERT_TRUE(encode({0xC0, 0x7F}));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_PGMCHANGE);
    EXPECT_EQ(event.data.control.value, 127);
}

TEST_F(AlsaEncoding, ASystemExclusiveMessageTravelsWhole) {
    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    ASSERT_TRUE(encode(reset));
    EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
    ASSERT_EQ(event.data.ext.len, reset.size());
    // A system exclusive event points at its bytes instead of holding them, so they are read
    // through ext.ptr and compared whole.
    const auto* bytes = static_cast<const std::uint8_t*>(event.data.ext.ptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + reset.size()), reset);
}

// A note-on without its velocity, a system exclusive without its closing F7 and empty input all
// give false.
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
    // An id equal to the count is one past the last device and is refused.
    EXPECT_EQ(driver->open(handle, count), MMSYSERR_BADDEVICEID);
}

/// A sequencer client of the test's own with one port others write to; it keeps the note-ons
/// it receives, each with the moment it arrived.
class SequencerSink {
  public:
    // Opened for input without blocking; if that fails m_seq stays null, no thread starts and ok()
    // is false.
    SequencerSink() {
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            m_seq = nullptr;
            return;
        }
        snd_seq_set_client_name(m_seq, "timing-sink");
        snd_seq_create_simple_port(m_seq, "in",
                                   SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // The thread starts only after the port exists, so run() polls a ready client.
        m_thread = std::thread([this] { run(); });
    }
    // The stop flag and join come before snd_seq_close, because run() still uses m_seq; the 10 ms
    // poll timeout bounds how long the join waits.
    ~SequencerSink() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_seq != nullptr) {
            snd_seq_close(m_seq);
        }
    }
    bool ok() const { return m_seq != nullptr; }
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> notes() {
        const std::lock_guard lock(m_mutex);
        return m_notes;
    }

  private:
    void run() {
        pollfd fd{};
        snd_seq_poll_descriptors(m_seq, &fd, 1, POLLIN);
        while (!m_stop) {
            if (::poll(&fd, 1, 10) <= 0) {
                continue;
            }
            snd_seq_event_t* event = nullptr;
            // After each wakeup all pending events are drained; only note-ons are kept, with the
            // moment each was read.
            while (snd_seq_event_input(m_seq, &event) >= 0 && event != nullptr) {
                if (event->type == SND_SEQ_EVENT_NOTEON) {
                    const std::lock_guard lock(m_mutex);
                    m_notes.emplace_back(event->data.note.note, std::chrono::steady_clock::now());
                }
            }
        }
    }

    snd_seq_t* m_seq = nullptr;
    std::thread m_thread;
    // Atomic because the destructor's thread writes it while run() reads it.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> m_notes;
};

TEST(AlsaSequencer, TimedMessagesLeaveAtTheirTimesAndOthersAtOnce) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";
    }
    SequencerSink sink;
    ASSERT_TRUE(sink.ok());
    auto driver = driverOver(alsa::makeBackend());
    ASSERT_NE(driver, nullptr);
    std::uint32_t id = 0;
    std::string name;
    // The sink's port is found by the client name set in its constructor.
    while (id < driver->deviceCount() && (driver->productName(id, name) != MMSYSERR_NOERROR ||
                                          !name.starts_with("timing-sink"))) {
        ++id;
    }
    ASSERT_LT(id, driver->deviceCount()) << "the sink's port is listed";
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, id), MMSYSERR_NOERROR);
    EXPECT_GT(driver->lead(handle), std::chrono::milliseconds(0));

    // The first note is due 100 ms ahead, so all ten are queued before any is due; at 23.7 ms
    // spacing the last is due at 313.3 ms, inside the 500 ms sleep.
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (int i = 0; i < 10; ++i) {
        const auto due = start + std::chrono::microseconds(23'700 * i);
        ASSERT_EQ(driver->shortMessageAt(handle, shortMessageWord(0x90, 60 + i, 100), due),
                  MMSYSERR_NOERROR);
    }
    // An untimed message must reach the sink before the queued ones, so it is the first note
    // recorded.
    driver->shortMessage(handle, shortMessageWord(0x90, 100, 100));  // goes ahead of them
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto notes = sink.notes();
    ASSERT_EQ(notes.size(), 11u);
    EXPECT_EQ(notes.front().first, 100);
    for (int i = 0; i < 10; ++i) {
        const auto& [note, arrived] = notes[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(note, 60 + i);
        const auto due = start + std::chrono::microseconds(23'700 * i);
        // Each timed note must arrive within 3 ms of its due time.
        EXPECT_LT(std::chrono::abs(arrived - due), std::chrono::milliseconds(3)) << i;
    }
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
}

TEST(AlsaSequencer, WithoutASequencerListsNothing) {
    // Only existence is checked here, the opposite of the other tests' skip, so exactly one side
    // runs on any machine.
    if (::access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    EXPECT_EQ(alsa::makeBackend(), nullptr);
}

}  // namespace
}  // namespace tonvel
