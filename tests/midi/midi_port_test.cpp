/*
 * Tests for choosing and opening a MIDI output and sending to it, run against a recording driver
 * and a recording wait source that write into one shared event log, so the order of opens, closes,
 * prepares, sends and waits can be compared as a list of strings. Some tests cover free helpers:
 * picking the saved device, error texts, cutting names and sizing short messages. The port tests
 * check retry counts, wait lengths and which results reach midiResult. The last test builds a
 * SystemMidiDriver over two logging backends and checks how device ids, handles, headers and
 * resets map onto their connections.
 */
#include "midi/midi_port.h"

#include <gtest/gtest.h>

#include "midi/backend.h"
#include "midi/midi_bytes.h"
#include "midi/system_driver.h"
#include "support/expected.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using test::EventLog;
using test::RecordingDriver;
using test::RecordingWaits;
using Events = std::vector<std::string>;

// Position 1 holds exactly "Synth B", so it is kept. At 2 the name is "synth b", which differs
// only in case, so the result falls back to 0. Indexes 3 and -1 are out of range and also give 0,
// and an empty list gives -1.
TEST(ChooseStartEntry, KeepsTheStoredPositionOnlyWhenItStillNamesTheStoredDevice) {
    const std::vector<std::string> names{"Synth A", "Synth B", "synth b"};
    EXPECT_EQ(chooseStartEntry(names, 1, "Synth B"), 1);
    EXPECT_EQ(chooseStartEntry(names, 2, "Synth B"), 0) << "the devices were reordered";
    EXPECT_EQ(chooseStartEntry(names, 2, "SYNTH B"), 0) << "case counts";
    EXPECT_EQ(chooseStartEntry(names, 3, "Synth B"), 0) << "past the end";
    EXPECT_EQ(chooseStartEntry(names, -1, "Synth A"), 0);
    EXPECT_EQ(chooseStartEntry(names, 0, "none"), 0) << "first start";
    EXPECT_EQ(chooseStartEntry({}, 0, "none"), -1);
}

TEST(StartupOpenErrorText, CoversEveryCode) {
    for (const auto& [code, text] : test::START_OPEN_TEXTS) {
        EXPECT_EQ(startupOpenErrorText(code), text) << code;
    }
}

TEST(CutDeviceName, KeepsAtMost31BytesOnACharacterBoundary) {
    EXPECT_EQ(cutDeviceName("short"), "short");
    EXPECT_EQ(cutDeviceName(std::string(40, 'x')), std::string(31, 'x'));
    // Ten three-byte characters are 30 bytes; the eleventh would end at byte 33.
    const std::string kana = "ああああああああああああ";
    // Each character here is three bytes in UTF-8, so twelve of them are 36 bytes. Ten fit in 30,
    // and an eleventh would pass 31. With a one-byte "x" in front, 1 + 30 = 31 bytes fits exactly.
    EXPECT_EQ(cutDeviceName(kana), kana.substr(0, 30));
    EXPECT_EQ(cutDeviceName("x" + kana), ("x" + kana).substr(0, 31));
}

// Members are built in declaration order, so the log must come before the driver and waits that
// write into it, and those must come before the port that uses them.
class Port : public ::testing::Test {
  protected:
    EventLog log;
    RecordingDriver driver{log};
    RecordingWaits waits{log};
    MidiPort port{driver, waits};
};

TEST_F(Port, ListSkipsUnreadableDevicesAndStopsAt129) {
    driver.devices = {"A", "B", "C"};
    driver.unreadable = {1};
    EXPECT_EQ(port.listDevices(), (std::vector<std::string>{"A", "C"}));
    // List position 1 is "C", and its driver id stays 2 because "B" was skipped.
    EXPECT_EQ(port.deviceIdAt(1), 2u) << "entries after a skipped device keep their own id";

    driver.devices.assign(200, "D");
    driver.unreadable.clear();
    // All 200 devices are readable, so only the cap limits the list.
    EXPECT_EQ(port.listDevices().size(), MAX_LISTED_DEVICES);
}

TEST_F(Port, OpenRetriesFiveTimesWithCloseAndWaitBetween) {
    port.listDevices();
    // Device 0's first two opens return 4 and later ones succeed. Each failure is followed by a
    // close and a 500 ms wait.
    driver.openResults[0] = {4, 4};
    EXPECT_EQ(port.OpenMidiOut(0, true), MMSYSERR_NOERROR);
    EXPECT_EQ(log.events, (Events{"open 0 = 4", "close -", "wait 500", "open 0 = 4", "close -",
                                  "wait 500", "open 0 = 0"}));

    log.clear();
    driver.alwaysFails[1] = 12;
    // Device 1 never opens, giving six opens and five closes. The waits total 3500 ms, more than
    // the five 500 ms gaps alone, and the failing code is stored in midiResult.
    EXPECT_EQ(port.OpenMidiOut(1, true), 12u);
    EXPECT_EQ(log.only("open").size(), 6u);
    EXPECT_EQ(log.only("close").size(), 5u);
    EXPECT_EQ(waits.total, std::chrono::milliseconds(2500 + 1000));
    EXPECT_EQ(port.midiResult(), 12u);
}

TEST_F(Port, StartupOpenDoesNotTouchMidiResult) {
    port.listDevices();
    driver.alwaysFails[0] = 4;
    ASSERT_EQ(port.midiResult(), 0u);
    // The code is returned to the caller, but midiResult stays 0.
    EXPECT_EQ(port.openAtStart(0), 4u);
    EXPECT_EQ(port.midiResult(), 0u);
}

TEST_F(Port, AGroupGoesAsOneSendWithItsWaitsOutsideAndRetriesPerMessage) {
    port.listDevices();
    port.openAtStart(0);
    log.clear();
    const std::vector<std::vector<std::uint8_t>> group{{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}};
    // Only the first send returns 8. The second message is still sent, without a retry.
    driver.longResults = {8};
    port.sendMessages(group, std::chrono::milliseconds(300), std::chrono::milliseconds(1000));
    EXPECT_EQ(log.events,
              (Events{"prepare 0 3/" + std::to_string(MIDI_HEADER_SIZE),
                      "prepare 0 3/" + std::to_string(MIDI_HEADER_SIZE), "wait 300",
                      "long 0 F0 01 F7 = 8", "wait 40", "long 0 F0 02 F7", "wait 1000"}));
    EXPECT_EQ(port.midiResult(), 8u) << "the first failure is kept";

    // Each message has its own five attempts; the count is the most any one needed.
    log.clear();
    // The first message succeeds at once, and the second fails twice before it succeeds, so the
    // result is 2, the largest count for one message, not a total. An 800 ms wait follows each
    // failure and one more ends the group, giving three.
    driver.longResults = {0, 9, 9};
    EXPECT_EQ(port.sendMessagesWithRetry(group, MidiPort::RetryOrder::WaitThenPrepare,
                                         std::chrono::milliseconds(300)),
              2);
    EXPECT_EQ(log.only("long"), (Events{"long 0 F0 01 F7", "long 0 F0 02 F7 = 9",
                                        "long 0 F0 02 F7 = 9", "long 0 F0 02 F7"}));
    EXPECT_EQ(log.only("wait"),
              (Events{"wait 300", "wait 40", "wait 800", "wait 800", "wait 800"}));
    EXPECT_EQ(log.events.front(), "wait 300") << "waits first, then prepares";
}

// A group in steps: the waits fall between the steps, the messages of a step go one right after
// the other, in the single form and the retrying one alike.
TEST_F(Port, AGroupInStepsWaitsBetweenTheStepsOnly) {
    port.listDevices();
    port.openAtStart(0);
    const MessageSteps steps{{{0xF0, 0x01, 0xF7}}, {{0xF0, 0x02, 0xF7}, {0xF0, 0x03, 0xF7}}};
    // Keeps each event that does not start with "prepare", so only sends and waits are compared.
    const auto sendsAndWaits = [&] {
        Events out;
        for (const std::string& e : log.events) {
            if (e.rfind("prepare", 0) != 0) {
                out.push_back(e);
            }
        }
        return out;
    };
    // Only one 40 ms wait appears, between step one and step two. The two messages of the second
    // step follow each other with none.
    const Events sent{"wait 300", "long 0 F0 01 F7", "wait 40", "long 0 F0 02 F7",
                      "long 0 F0 03 F7"};
    log.clear();
    port.sendSteps(steps, std::chrono::milliseconds(300), std::chrono::milliseconds(1000));
    Events expected = sent;
    expected.push_back("wait 1000");
    EXPECT_EQ(sendsAndWaits(), expected);
    log.clear();
    EXPECT_EQ(port.sendStepsWithRetry(steps, MidiPort::RetryOrder::WaitThenPrepare,
                                      std::chrono::milliseconds(300)),
              0);
    expected = sent;
    expected.push_back("wait 800");
    EXPECT_EQ(sendsAndWaits(), expected);
}

TEST(ShortMessageBytes, TakeAsManyBytesAsTheStatusCallsFor) {
    // A note-on and a control change carry two data bytes, a program change and a channel pressure
    // one, and song position 0xF2 two. A clock 0xF8 carries none. A data byte in the status place,
    // or the start of system exclusive, gives size 0.
    const std::pair<std::uint32_t, std::size_t> cases[] = {
        {shortMessageWord(0x90, 0x3C, 0x64), 3},
        {shortMessageWord(0xC0, 0x7F), 2},
        {shortMessageWord(0xD0, 0x10), 2},
        {shortMessageWord(0xB9, 0x78, 0), 3},
        {shortMessageWord(0xF8), 1},
        {shortMessageWord(0xF2, 1, 2), 3},
        {shortMessageWord(0x3C), 0},
        {shortMessageWord(0xF0), 0},
    };
    for (const auto& [word, size] : cases) {
        EXPECT_EQ(unpackShortMessage(word).size, size) << std::hex << word;
    }
}

/// A backend of named ports whose connections log what they are given: "send 1 90 3C 64".
class LoggingBackend final : public MidiBackend {
  public:
    LoggingBackend(std::vector<std::string> ports, EventLog& log)
        : m_ports(std::move(ports)), m_log(log) {}

    std::vector<std::string> listPorts() override { return m_ports; }

    // A port index past the list yields NoSuchPort and no connection.
    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (port >= m_ports.size()) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        result = BackendResult::Done;
        return std::make_unique<Connection>(m_log, port);
    }

  private:
    class Connection final : public MidiConnection {
      public:
        Connection(EventLog& log, std::size_t port) : m_log(log), m_port(port) {}
        // A close through the driver reaches this log when the connection is destroyed.
        ~Connection() override { m_log.add("close " + std::to_string(m_port)); }
        BackendResult send(std::span<const std::uint8_t> message) override {
            m_log.add("send " + std::to_string(m_port) + " " +
                      test::hexBytes(message.data(), message.size()));
            return BackendResult::Done;
        }

      private:
        // The backend and its connections hold the log by reference, so the log must outlive them.
        EventLog& m_log;
        std::size_t m_port;
    };

    std::vector<std::string> m_ports;
    EventLog& m_log;
};

TEST(SystemDriver, ListsBackendsOneAfterAnotherAndKeepsTheirHandlesApart) {
    EventLog firstLog;
    EventLog secondLog;
    std::vector<std::unique_ptr<MidiBackend>> backends;
    backends.push_back(
        std::make_unique<LoggingBackend>(std::vector<std::string>{"synth"}, firstLog));
    backends.push_back(std::make_unique<LoggingBackend>(
        std::vector<std::string>{"port 1", "a port whose name is longer than thirty-one bytes"},
        secondLog));
    // Device ids run across the backends in order: 0 is "synth", and 1 and 2 are the second
    // backend's ports 0 and 1. Opening id 2 therefore logs "send 1".
    SystemMidiDriver system(std::move(backends));

    ASSERT_EQ(system.deviceCount(), 3u);
    std::string name;
    EXPECT_EQ(system.productName(2, name), MMSYSERR_NOERROR);
    // The 50-byte name is cut to its first 31 bytes.
    EXPECT_EQ(name, "a port whose name is longer tha");
    EXPECT_EQ(system.productName(3, name), MMSYSERR_BADDEVICEID);

    MidiOutHandle handle = 0;
    ASSERT_EQ(system.open(handle, 2), MMSYSERR_NOERROR);
    EXPECT_EQ(system.shortMessage(handle, shortMessageWord(0x90, 60, 100)), MMSYSERR_NOERROR);
    // Status 0x3C unpacks to size 0, so the driver rejects it and nothing is sent; secondLog holds
    // only the note-on.
    EXPECT_EQ(system.shortMessage(handle, shortMessageWord(0x3C)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(secondLog.events, (Events{"send 1 90 3C 64"}));
    EXPECT_TRUE(firstLog.events.empty());

    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    // Flags of 0 mean unprepared, so longMessage refuses this header until prepareHeader has run.
    // A header with no data is rejected even when marked prepared.
    MidiHeader header{reset.data(), 11, 0};
    EXPECT_EQ(system.longMessage(handle, header, MIDI_HEADER_SIZE), MIDIERR_UNPREPARED);
    EXPECT_EQ(system.prepareHeader(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    EXPECT_EQ(system.longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    MidiHeader empty{nullptr, 0, MHDR_PREPARED};
    EXPECT_EQ(system.longMessage(handle, empty, MIDI_HEADER_SIZE), MMSYSERR_INVALPARAM);
    EXPECT_EQ(secondLog.events.back(), "send 1 " + test::hexBytes(reset.data(), 11));

    // A reset releases the notes and stops the sound of every channel, in that order.
    secondLog.clear();
    EXPECT_EQ(system.reset(handle), MMSYSERR_NOERROR);
    // Sixteen channels times two controller messages, 7B then 78, make 32 sends, channel by
    // channel, so entry 31 is channel F's 78.
    ASSERT_EQ(secondLog.events.size(), 32u);
    EXPECT_EQ(secondLog.events[0], "send 1 B0 7B 00");
    EXPECT_EQ(secondLog.events[1], "send 1 B0 78 00");
    EXPECT_EQ(secondLog.events[31], "send 1 BF 78 00");

    // After the close, each call on that handle reports an invalid handle. Id 7 is past the three
    // devices.
    EXPECT_EQ(system.close(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(secondLog.events.back(), "close 1");
    EXPECT_EQ(system.longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(system.shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(system.close(handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(system.open(handle, 7), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(system.reset(handle), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace tonvel
