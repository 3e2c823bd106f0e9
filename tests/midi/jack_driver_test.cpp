/*
 * Tests of the MIDI queue and of the JACK backend, run through the system driver against a real
 * jackd that each test starts itself. The queue tests push and pop whole messages. The backend
 * tests open a device, send short and system-exclusive messages, and check what a test receiver
 * client heard, in what order and at which JACK frame. They also count which clients the server
 * admits and lets go, and they stop, freeze or restart the server to see that sends, listings and
 * inputs still end as expected. The last test renders a FluidSynth fed over JACK to a file and
 * measures the pitch of a note before and after a tuning message.
 */
#include "midi/jack/jack_backend.h"
#include "midi/system_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "midi/midi_file_player.h"
#include "midi/midi_queue.h"
#include "support/audio_analysis.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/jack_server.h"
#include "support/recording_driver.h"
#include "tuning/tuning_format.h"

namespace tonvel {
namespace {

using test::JackServer;
using test::MidiReceiver;
using test::waitUntil;
using Messages = std::vector<std::string>;

// Pops one message and gives its bytes as hex text; the buffer holds the largest message the queue
// accepts, so any message it took fits.
std::string popText(MidiQueue& queue) {
    std::uint8_t out[MidiQueue::MAX_MESSAGE];
    const std::size_t size = queue.pop(out);
    return test::hexBytes(out, size);
}

// Twenty rounds push far more bytes than the 64 the queue is made with, so the messages must cross
// the ring's end and still come out whole and in order. After each round the queue is empty again.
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

// A push of zero bytes and one past MAX_MESSAGE are refused, and 11-byte pushes go in until the
// first refusal. Each message that went in then pops at its full 11 bytes.
TEST(MidiQueue, RefusesWhatDoesNotFitWhole) {
    MidiQueue queue(32);
    // Sized one past MAX_MESSAGE so that the oversized push still reads inside the array.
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

/// A client that keeps the names of the clients the server admits and lets go, as the server
/// tells it (on its notification thread).
class ClientWatcher {
  public:
    // JackNoStartServer makes the open fail rather than launch a server, and ok() reports that.
    // The callback is set before jack_activate, as JACK requires, and `this` is passed so the
    // static callback reaches this object, which must therefore stay where it is.
    ClientWatcher() {
        jack_status_t status{};
        m_client = jack_client_open("watcher", JackNoStartServer, &status);
        if (m_client != nullptr) {
            jack_set_client_registration_callback(m_client, &ClientWatcher::changed, this);
            jack_activate(m_client);
        }
    }
    // Closing the client ends the callbacks before the lists and mutex they use are destroyed.
    ~ClientWatcher() {
        if (m_client != nullptr) {
            jack_client_close(m_client);
        }
    }
    bool ok() const { return m_client != nullptr; }
    // Each call returns a copy taken under the lock, because the notification thread may append at
    // the same time.
    Messages admitted() { return names(m_admitted); }
    Messages letGo() { return names(m_letGo); }

  private:
    // A nonzero `registered` means a client arrived and zero means one left. Names are appended in
    // the order the server reports them.
    static void changed(const char* name, int registered, void* self) {
        auto* watcher = static_cast<ClientWatcher*>(self);
        const std::lock_guard lock(watcher->m_mutex);
        (registered != 0 ? watcher->m_admitted : watcher->m_letGo).emplace_back(name);
    }
    Messages names(const Messages& list) {
        const std::lock_guard lock(m_mutex);
        return list;
    }

    // Stays null when the open failed; the destructor and ok() both test for that.
    jack_client_t* m_client = nullptr;
    // Guards both name lists against the notification thread.
    std::mutex m_mutex;
    Messages m_admitted;
    Messages m_letGo;
};

// Every test gets its own JackServer, which it starts, stops or freezes itself. SetUp skips the
// whole test when jackd is not on the PATH.
class JackBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("jackd")) {
            GTEST_SKIP() << "jackd is not installed (Debian: jackd2)";
        }
    }
    JackServer server;
};

// No server is started here, so the listing must come back empty, and within a second rather than
// after waiting for a server.
TEST_F(JackBackend, WithoutAServerListsNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driverOver(jack::makeBackend())->deviceCount(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(JackBackend, SendsShortAndSystemExclusiveMessagesWholeToThePort) {
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto driver = driverOver(jack::makeBackend());
    // The receiver's input is the only port the backend lists.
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
    // An unprepared header is refused. After prepareHeader the same header is sent.
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MIDIERR_UNPREPARED);
    driver->prepareHeader(handle, header, MIDI_HEADER_SIZE);
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x80, 0x3C, 0x7F));
    // The three messages must arrive in the order they were sent, with the system-exclusive one
    // whole between the two notes.
    ASSERT_TRUE(
        waitUntil([&] { return receiver.messages().size() >= 3; }, std::chrono::seconds(3)));
    EXPECT_EQ(receiver.messages(), (Messages{"90 3C 64", test::hexBytes(tuning, 22), "80 3C 7F"}));

    receiver.clear();
    // A reset sends controller messages to every channel. Only the first (all notes off on channel
    // 1) and the last (all sound off on channel 16) are checked.
    driver->reset(handle);
    ASSERT_TRUE(
        waitUntil([&] { return receiver.messages().size() >= 32; }, std::chrono::seconds(3)));
    EXPECT_EQ(receiver.messages().front(), "B0 7B 00");
    EXPECT_EQ(receiver.messages().back(), "BF 78 00");
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    // After close the handle no longer names a device.
    EXPECT_EQ(driver->shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
}

/// Sixty notes on two channels, 7.3 ms apart and 3.1 ms long: their times fall anywhere in a
/// period.
MidiFile notesAcrossPeriods() {
    MidiFile file;
    // Bits 0 and 1 mark MIDI channels 1 and 2, the two the events use.
    file.channels = 0b11;
    for (int i = 0; i < 60; ++i) {
        // Onsets run from 0.05 s to 0.05 + 59 × 0.0073 = 0.4807 s. A period of 256 frames at 48
        // kHz is 5.33 ms, so a 7.3 ms step lands each note at a different point in its period.
        const double at = 0.05 + i * 0.0073;
        // Keys cycle 60..71 on channel 1 and an octave lower, 48..59, on channel 2.
        const auto key = static_cast<std::uint8_t>(60 + i % 12);
        file.events.add(at, {0x90, key, 0x64});
        file.events.add(at, {0x91, static_cast<std::uint8_t>(key - 12), 0x50});
        file.events.add(at + 0.0031, {0x80, key, 0x40});
        file.events.add(at + 0.0031, {0x81, static_cast<std::uint8_t>(key - 12), 0x40});
    }
    // The last note-off was added last, at 0.4807 + 0.0031 = 0.4838 s, and that is the file's
    // length.
    file.lengthSeconds = file.events.back().seconds;
    return file;
}

TEST_F(JackBackend, AFilesEventsLeaveAtTheirOwnFramesAndAStopEndsEveryNoteAfterThem) {
    server.setPeriodFrames(256);
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto driver = driverOver(jack::makeBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    // Two periods are 2 × 256 × 1 000 000 / 48 000 = 10 666 µs, so events must be handed over more
    // than two periods ahead of their time.
    EXPECT_GT(driver->lead(handle), std::chrono::microseconds(2 * 256 * 1'000'000 / 48'000));

    PartsInPlay parts;
    std::atomic<bool> finished{false};
    // No key callback is given. The finish callback raises the flag that the wait below polls.
    MidiFilePlayer player(*driver, parts, nullptr, [&] { finished = true; });
    player.outputOpened(handle);
    const MidiFile file = notesAcrossPeriods();
    player.load(file);
    player.play({});
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([&] { return receiver.messages().size() >= file.events.size() + 4; },
                          std::chrono::seconds(3)));
    // The server's clock and the steady clock, read together, place each due time on a frame.
    jack_time_t jackNow = 0;
    std::chrono::steady_clock::time_point steadyNow;
    // The two clocks are read again until the pair took no more than 20 µs, so both readings stand
    // for nearly the same instant.
    do {
        steadyNow = std::chrono::steady_clock::now();
        jackNow = jack_get_time();
    } while (std::chrono::steady_clock::now() - steadyNow > std::chrono::microseconds(20));
    // Each entry pairs a message's hex text with the JACK time, in microseconds, of the frame it
    // was placed on.
    const auto placed = receiver.placedMessages();
    ASSERT_EQ(placed.size(), file.events.size() + 4) << "the end adds the pedal and notes off";
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < file.events.size(); ++i) {
        const MidiFileEvent& event = file.events[i];
        ASSERT_EQ(placed[i].first, test::hexBytes(event.bytes().data(), event.bytes().size())) << i;
        // The due time on the steady clock is the file's start plus the event's own seconds.
        const auto due =
            player.startOfFile() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(event.seconds));
        const auto before =
            std::chrono::duration_cast<std::chrono::microseconds>(steadyNow - due).count();
        // Taking the same microseconds off the JACK reading moves the due time onto the server's
        // clock.
        const jack_time_t dueTime = jackNow - static_cast<jack_time_t>(before);
        // Early placement gives a negative value; only its size counts.
        const auto late = static_cast<std::int64_t>(placed[i].second - dueTime);
        // Microseconds become frames at 48 kHz, rounding down: for example 100 µs × 48 000 / 1 000
        // 000 = 4 frames.
        worst = std::max(worst, std::abs(late) * 48'000 / 1'000'000);
    }
    // Sent as each came due, an event would wait for the next period: up to 256 frames late.
    EXPECT_LE(worst, 8) << "frames from the due time, at a period of 256";
    // The stream ends with all notes off on channel 2.
    EXPECT_EQ(placed.back().first, "B1 7B 00");

    // A stop mid-piece: what went ahead of its time is ended after it, never before.
    receiver.clear();
    finished = false;
    // After a finished run, play starts the file again from its start.
    player.play({});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    player.stop();
    // The stop is complete once channel 2's all-notes-off has arrived, since that is the last
    // message a stop sends.
    ASSERT_TRUE(waitUntil(
        [&] { return receiver.messages().size() >= 4 && receiver.messages().back() == "B1 7B 00"; },
        std::chrono::seconds(3)));
    std::map<std::string, int> sounding;
    for (const std::string& message : receiver.messages()) {
        // For "91 30 50" the key is "1 30": the channel digit, a space and the note.
        const std::string key = message.substr(1, 4);  // the channel and the note
        if (message.starts_with("9")) {
            ++sounding[key];
        } else if (message.starts_with("8")) {
            --sounding[key];
        }
    }
    // Each note-on must be matched by exactly one note-off, so no note is left sounding.
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << key;
    }
    EXPECT_GT(receiver.messages().size(), 40u) << "a stop after 150 ms";
}

TEST_F(JackBackend, TheFirstMessageAfterOpeningIsNeverLost) {
    // A message sent the moment the device opens has to wait for the connection to take
    // effect in the server; opening again and again makes a lost one show.
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto driver = driverOver(jack::makeBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    // The round number doubles as the note number, 0 to 19, so each round's message is told apart
    // from the others.
    for (std::uint8_t round = 0; round < 20; ++round) {
        MidiOutHandle handle = 0;
        ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
        // The note is sent at once after open, with no wait for the connection.
        driver->shortMessage(handle, shortMessageWord(0x90, round, 0x40));
        const std::uint8_t note[3] = {0x90, round, 0x40};
        const Messages expected{test::hexBytes(note, 3)};
        EXPECT_TRUE(
            waitUntil([&] { return !receiver.messages().empty(); }, std::chrono::seconds(3)));
        // Exactly one message, this round's own, is expected.
        EXPECT_EQ(receiver.messages(), expected) << "round " << int(round);
        driver->close(handle);
        receiver.clear();
    }
}

TEST_F(JackBackend, TheStartUpListsAndOpensThroughTheOneClientTheServerAdmits) {
    // The server takes tens of milliseconds to admit a client: the listing that the backend
    // starts as it is made keeps its client for the device that opens next.
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ClientWatcher watcher;
    ASSERT_TRUE(receiver.ok() && watcher.ok());
    auto driver = driverOver(jack::makeBackend());
    // The listing here makes the backend's single client. The open that follows must reuse it
    // instead of making a second one.
    ASSERT_EQ(driver->deviceCount(), 1u);
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x90, 0x3C, 0x64));
    ASSERT_TRUE(waitUntil([&] { return !receiver.messages().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(receiver.messages(), Messages{"90 3C 64"});
    // One admission in all shows that the listing and the open shared a client.
    EXPECT_EQ(watcher.admitted(), Messages{"Tonvel"});
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    // Closing the device lets that client go.
    EXPECT_TRUE(
        waitUntil([&] { return watcher.letGo() == Messages{"Tonvel"}; }, std::chrono::seconds(3)));
}

TEST_F(JackBackend, AClientKeptFromTheListingGoesWhenTheStartUpOpensAnotherBackendsDevice) {
    // The built-in synthesizer, say: nothing of ours stays with the server once the listing's
    // client has waited its few seconds for an open.
    struct Other final : MidiBackend {
        // Accepts every message and sends nothing anywhere.
        struct Quiet final : MidiConnection {
            BackendResult send(std::span<const std::uint8_t> /*message*/) override {
                return BackendResult::Done;
            }
        };
        std::vector<std::string> listPorts() override { return {"other"}; }
        std::unique_ptr<MidiConnection> open(std::size_t /*port*/, BackendResult& result) override {
            result = BackendResult::Done;
            return std::make_unique<Quiet>();
        }
    };
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ClientWatcher watcher;
    ASSERT_TRUE(receiver.ok() && watcher.ok());
    // Because Other comes first, device 0 is "other" and device 1 is the receiver's JACK port.
    std::vector<std::unique_ptr<MidiBackend>> backends;
    backends.push_back(std::make_unique<Other>());
    backends.push_back(jack::makeBackend());
    SystemMidiDriver driver(std::move(backends));
    ASSERT_EQ(driver.deviceCount(), 2u);
    MidiOutHandle other = 0;
    ASSERT_EQ(driver.open(other, 0), MMSYSERR_NOERROR);
    // Opening Other's device must free the client kept from the listing. The wait allows six
    // seconds for it.
    EXPECT_TRUE(
        waitUntil([&] { return watcher.letGo() == Messages{"Tonvel"}; }, std::chrono::seconds(6)));
    // A JACK port opened after that has a client of its own.
    MidiOutHandle jack = 0;
    ASSERT_EQ(driver.open(jack, 1), MMSYSERR_NOERROR);
    driver.shortMessage(jack, shortMessageWord(0x90, 0x3C, 0x64));
    EXPECT_TRUE(waitUntil([&] { return !receiver.messages().empty(); }, std::chrono::seconds(3)));
    // Two admissions: the listing's client, then a new one for this open.
    EXPECT_EQ(watcher.admitted(), (Messages{"Tonvel", "Tonvel"}));
}

// A listing that waits on a server that does not answer (stopped with SIGSTOP) holds up no
// note on another device: the notes a MIDI keyboard plays keep going out meanwhile.
TEST_F(JackBackend, NotesToAnotherDeviceGoOnWhileAListingWaitsOnAStoppedServer) {
    struct Other final : MidiBackend {
        struct Counting final : MidiConnection {
            // Every send increments the backend's counter, so the test can compare it with the
            // notes it sent.
            explicit Counting(std::atomic<int>& sent) : m_sent(sent) {}
            BackendResult send(std::span<const std::uint8_t> /*message*/) override {
                ++m_sent;
                return BackendResult::Done;
            }
            std::atomic<int>& m_sent;
        };
        std::vector<std::string> listPorts() override { return {"other"}; }
        std::unique_ptr<MidiConnection> open(std::size_t /*port*/, BackendResult& result) override {
            result = BackendResult::Done;
            return std::make_unique<Counting>(sent);
        }
        std::atomic<int> sent{0};
    };
    ASSERT_TRUE(server.start());
    auto other = std::make_unique<Other>();
    // The reference is taken before ownership moves to the driver, which keeps the object alive.
    Other& counted = *other;
    std::vector<std::unique_ptr<MidiBackend>> backends;
    backends.push_back(std::move(other));
    backends.push_back(jack::makeBackend());
    SystemMidiDriver driver(std::move(backends));
    // No JACK client has an input here, so Other's port is the only device.
    ASSERT_EQ(driver.deviceCount(), 1u);
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver.open(handle, 0), MMSYSERR_NOERROR);

    server.freeze();
    // Past the quarter of a second for which the backend answers from its last listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto listingStart = std::chrono::steady_clock::now();
    std::atomic<bool> listed{false};
    // The listing runs on its own thread, where it waits on the frozen server.
    std::thread listing([&] {
        driver.deviceCount();
        listed = true;
    });
    // Gives the listing time to start waiting before the notes go out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto longest = std::chrono::steady_clock::duration::zero();
    int notes = 0;
    // Notes go out every 5 ms until the listing returns on its own, with a cap of 400 notes, at
    // least two seconds.
    while (!listed && notes < 400) {
        const auto before = std::chrono::steady_clock::now();
        driver.shortMessage(handle, shortMessageWord(0x90, 0x3C, 0x64));
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        ++notes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    listing.join();
    const auto listingTook = std::chrono::steady_clock::now() - listingStart;
    // The thaw comes only after the join, so the listing had to give up while the server was still
    // frozen.
    server.thaw();
    EXPECT_GT(listingTook, std::chrono::seconds(1)) << "the listing waited on the server";
    EXPECT_GT(notes, 100);
    // Every note sent reached Other's connection.
    EXPECT_EQ(counted.sent, notes);
    EXPECT_LT(longest, std::chrono::milliseconds(50))
        << "a note waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

TEST_F(JackBackend, AClientKeptFromTheListingWhoseServerWentAwayGivesWayToANewOne) {
    ASSERT_TRUE(server.start());
    auto receiver = std::make_unique<MidiReceiver>();
    auto driver = driverOver(jack::makeBackend());
    // The listing keeps a client, which belongs to the server that is stopped next.
    ASSERT_EQ(driver->deviceCount(), 1u);
    receiver.reset();
    server.stop();
    ASSERT_TRUE(server.start());
    MidiReceiver again;
    ASSERT_TRUE(again.ok());
    MidiOutHandle handle = 0;
    // The open must give up the stale client and connect through a new one to the new receiver.
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x90, 0x40, 0x50));
    ASSERT_TRUE(waitUntil([&] { return !again.messages().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(again.messages(), Messages{"90 40 50"});
    driver->close(handle);
}

TEST_F(JackBackend, AServerThatGoesAwayBreaksNothingAndTheDeviceOpensAgainWhenItIsBack) {
    ASSERT_TRUE(server.start());
    auto receiver = std::make_unique<MidiReceiver>();
    auto driver = driverOver(jack::makeBackend());
    ASSERT_EQ(driver->deviceCount(), 1u);
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);

    // The receiver goes first and the server after, while the device stays open.
    receiver.reset();
    server.stop();
    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    MidiHeader header{reset.data(), 11, 0};
    driver->prepareHeader(handle, header, MIDI_HEADER_SIZE);
    const auto start = std::chrono::steady_clock::now();
    // Each try sends a short and a long message until a long one fails, which shows the backend
    // noticed the server was gone.
    EXPECT_TRUE(waitUntil(
        [&] {
            driver->shortMessage(handle, shortMessageWord(0x90, 0x3C, 0x64));
            return driver->longMessage(handle, header, MIDI_HEADER_SIZE) != MMSYSERR_NOERROR;
        },
        std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A listing meanwhile (the device list, the input window's) tries a client of its own.
    EXPECT_TRUE(waitUntil([&] { return driver->deviceCount() == 0; }, std::chrono::seconds(3)));
    // Closing a device whose server is gone still succeeds.
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);

    ASSERT_TRUE(server.start());
    MidiReceiver again;
    ASSERT_TRUE(again.ok());
    // A listing finds the restarted server's receiver again.
    ASSERT_TRUE(waitUntil([&] { return driver->deviceCount() == 1; }, std::chrono::seconds(3)));
    // The same handle variable is opened again on the new server.
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x90, 0x40, 0x50));
    ASSERT_TRUE(waitUntil([&] { return !again.messages().empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(again.messages(), Messages{"90 40 50"});
    driver->close(handle);
}

TEST_F(JackBackend, AnInputWhoseServerWentAwayClosesSafelyAfterTheInputsAreListedAgain) {
    // libjack frees the clients of a server that went away as the process next opens one.
    struct Sink final : MidiInputSink {
        // Records that any bytes arrived and counts how often the input is reported lost.
        void receive(std::span<const std::uint8_t> /*bytes*/) override { heard = true; }
        void lost() override { ++losses; }
        std::atomic<bool> heard{false};
        std::atomic<int> losses{0};
    } sink;
    ASSERT_TRUE(server.start());
    auto sender = std::make_unique<test::MidiSender>();
    ASSERT_TRUE(sender->ok());
    auto backend = jack::makeBackend();
    ASSERT_EQ(backend->listInputs(), std::vector<std::string>{"sender:out"});
    auto input = backend->openInput(0, sink);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(sender->send({0x90, 0x3C, 0x64}));
    ASSERT_TRUE(waitUntil([&] { return sink.heard.load(); }, std::chrono::seconds(3)));
    // Removing the sender loses the input's connection: the first loss.
    sender.reset();
    ASSERT_TRUE(waitUntil([&] { return sink.losses == 1; }, std::chrono::seconds(3)));
    // Stopping the server is the second loss.
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return sink.losses == 2; }, std::chrono::seconds(3)));
    // Listing again makes libjack free the clients of the server that went away, before the input
    // is closed below.
    EXPECT_TRUE(waitUntil([&] { return backend->listInputs().empty(); }, std::chrono::seconds(3)));
    input.reset();
}

}  // namespace
}  // namespace tonvel

namespace tonvel {
namespace {

// A plain FluidSynth, fed over JACK MIDI by the driver and rendering to a file in real time:
// the tuning standard's message moves its A4 as it says.
TEST_F(JackBackend, APlainFluidSynthFedOverJackHearsTheOctaveTuning) {
    const std::string soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!test::onPath("fluidsynth") || !std::filesystem::exists(soundFont)) {
        GTEST_SKIP() << "fluidsynth or its test SoundFont is not installed";
    }
    ASSERT_TRUE(server.start());
    // The process id in the name keeps concurrent runs from writing the same file.
    const std::string raw = std::filesystem::temp_directory_path() /
                            ("tonvel-plain-" + std::to_string(::getpid()) + ".raw");
    // Its shell reads from a pipe the test holds: "quit" ends it cleanly, the file complete.
    const std::string commands = raw + ".fifo";
    ASSERT_EQ(::mkfifo(commands.c_str(), 0600), 0);
    // O_RDWR opens the pipe without waiting for a reader. Because the test holds a write end,
    // FluidSynth's input does not reach end of file before "quit".
    const int shell = ::open(commands.c_str(), O_RDWR);
    ASSERT_GE(shell, 0);
    // exec makes the child bash become fluidsynth itself. midi.jack.id names its JACK client,
    // which the listing below looks for.
    test::ChildProcess fluid({"bash", "-c",
                              "exec fluidsynth -q -g 1 -r 48000 -a file -o audio.file.name=" + raw +
                                  " -o audio.file.type=raw -m jack -o midi.jack.id=plainfluid " +
                                  soundFont + " < " + commands},
                             {});
    auto driver = driverOver(jack::makeBackend());
    std::uint32_t device = 0;
    // FluidSynth needs time to appear, so the device list is read again until a name holds
    // "plainfluid", and that device's index is kept.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::uint32_t count = driver->deviceCount();
            for (std::uint32_t id = 0; id < count; ++id) {
                std::string name;
                if (driver->productName(id, name) == MMSYSERR_NOERROR &&
                    name.find("plainfluid") != std::string::npos) {
                    device = id;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10)));
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, device), MMSYSERR_NOERROR);
    // Plays A4 (note 69) for 1.5 s, then leaves 0.8 s of silence so that the next note starts
    // after a quiet stretch.
    auto play = [&] {
        driver->shortMessage(handle, shortMessageWord(0x90, 69, 100));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        driver->shortMessage(handle, shortMessageWord(0x80, 69, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    };
    play();
    // Index 9 counts from C to A. Only A is moved, by −16, and the second note is expected 16
    // cents flat.
    Tuning flatA{};
    flatA[9] = -16;
    auto message = tuningMessages({flatA, std::nullopt, 440.0, false, TuningFormat::Mts1}).front();
    MidiHeader header{message.data(), static_cast<std::uint32_t>(message.size()), 0};
    driver->prepareHeader(handle, header, MIDI_HEADER_SIZE);
    ASSERT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    // Gives the synthesizer time to apply the tuning before the second note.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    play();
    driver->close(handle);
    const std::string quit = "quit\n";
    // "quit" ends FluidSynth so that the raw file is complete before it is read.
    ASSERT_EQ(::write(shell, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    EXPECT_TRUE(fluid.wait(std::chrono::seconds(10)).has_value());
    ::close(shell);
    std::filesystem::remove(commands);

    // The file driver renders at its own pace, not the clock's: the notes are found by their
    // sound, each one the first loud stretch after a silence.
    const test::Sound sound = test::readRawPcm16(raw, 48000);
    std::filesystem::remove(raw);
    std::vector<double> onsets;
    bool quiet = true;
    // The sound is read in 50 ms windows. An onset is a window above 0.01 RMS after quiet, and
    // quiet returns only below 0.0005, so a fading tail cannot start a second onset.
    for (double t = 0; t + 0.05 < sound.samples.size() / 48000.0; t += 0.05) {
        const double level = sound.slice(t, t + 0.05).rms();
        if (quiet && level > 0.01) {
            onsets.push_back(t);
            quiet = false;
        } else if (level < 0.0005) {
            quiet = true;
        }
    }
    ASSERT_EQ(onsets.size(), 2u) << "two notes";
    auto pitchAt = [&](double from) {
        // The window from 0.2 s to 1.0 s after an onset skips the attack. The 420–460 Hz band
        // holds both 440 Hz and 440 × 2^(−16/1200) ≈ 435.9 Hz.
        return sound.slice(from + 0.2, from + 1.0).peakFrequency(420, 460);
    };
    const double plain = pitchAt(onsets[0]);
    EXPECT_NEAR(plain, 440.0, 3.0);
    // The second note is measured against the first as heard, so any offset in the synth's own
    // tuning cancels out.
    EXPECT_NEAR(test::cents(plain, pitchAt(onsets[1])), -16.0, 1.0);
}

}  // namespace
}  // namespace tonvel
