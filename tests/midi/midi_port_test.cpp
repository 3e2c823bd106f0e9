#include "midi/midi_port.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(cutDeviceName(kana), kana.substr(0, 30));
    EXPECT_EQ(cutDeviceName("x" + kana), ("x" + kana).substr(0, 31));
}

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
    EXPECT_EQ(port.deviceIdAt(1), 2u) << "entries after a skipped device keep their own id";

    driver.devices.assign(200, "D");
    driver.unreadable.clear();
    EXPECT_EQ(port.listDevices().size(), MAX_LISTED_DEVICES);
}

TEST_F(Port, OpenRetriesFiveTimesWithCloseAndWaitBetween) {
    port.listDevices();
    driver.openResults[0] = {4, 4};
    EXPECT_EQ(port.OpenMidiOut(0, true), MMSYSERR_NOERROR);
    EXPECT_EQ(log.events, (Events{"open 0 = 4", "close -", "wait 500", "open 0 = 4", "close -",
                                  "wait 500", "open 0 = 0"}));

    log.clear();
    driver.alwaysFails[1] = 12;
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
    EXPECT_EQ(port.openAtStart(0), 4u);
    EXPECT_EQ(port.midiResult(), 0u);
}

TEST(ShortMessageBytes, TakeAsManyBytesAsTheStatusCallsFor) {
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

TEST(SystemDriver, ListsBackendsOneAfterAnotherAndKeepsTheirHandlesApart) {
    EventLog firstLog;
    EventLog secondLog;
    auto first = std::make_unique<RecordingDriver>(firstLog);
    first->devices = {"synth"};
    auto second = std::make_unique<RecordingDriver>(secondLog);
    second->devices = {"port 1", "port 2"};
    std::vector<std::unique_ptr<MidiOutDriver>> backends;
    backends.push_back(std::move(first));
    backends.push_back(std::move(second));
    SystemMidiDriver system(std::move(backends));

    ASSERT_EQ(system.deviceCount(), 3u);
    std::string name;
    EXPECT_EQ(system.productName(2, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "port 2");
    EXPECT_EQ(system.productName(3, name), MMSYSERR_BADDEVICEID);

    MidiOutHandle handle = 0;
    ASSERT_EQ(system.open(handle, 2), MMSYSERR_NOERROR);
    EXPECT_EQ(system.shortMessage(handle, shortMessageWord(0x90, 60, 100)), MMSYSERR_NOERROR);
    EXPECT_EQ(secondLog.only("short"), (Events{"short 1 90 3C 64"}));
    EXPECT_TRUE(firstLog.only("short").empty());

    EXPECT_EQ(system.close(handle), MMSYSERR_NOERROR);
    MidiHeader header;
    EXPECT_EQ(system.longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(system.shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(system.open(handle, 7), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(system.reset(handle), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace tonvel
