#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi/error_texts.h"
#include "midi/gs/gs_data_set.h"
#include "midi/midi_out_driver.h"

namespace tonvel {

class Waits;

/// The list keeps at most this many devices.
inline constexpr std::size_t MAX_LISTED_DEVICES = 129;
inline constexpr std::chrono::milliseconds OPEN_RETRY_WAIT{500};
inline constexpr int OPEN_RETRIES = 5;
inline constexpr std::chrono::milliseconds START_RESET_WAIT{100};
inline constexpr std::chrono::milliseconds SWITCH_RESET_WAIT{200};
/// Between the messages of a group: the interval a GS module wants between two data sets.
inline constexpr std::chrono::milliseconds BETWEEN_MESSAGES{40};

/// Whole messages, each its bytes.
using MessageList = std::vector<std::vector<std::uint8_t>>;
/// A group sent in steps: the messages of a step go one right after the other (the same
/// parameter of several parts, say), and BETWEEN_MESSAGES passes between two steps.
using MessageSteps = std::vector<MessageList>;

/// Picks the entry to select at start-up: the stored position if it still names the stored
/// device (exact match), otherwise the first entry; -1 for an empty list.
int chooseStartEntry(const std::vector<std::string>& names, int storedPosition,
                     const std::string& storedName);

/// The program's one MIDI output: the device list, the open handle and the last result, and
/// the sends that every window makes through it.
class MidiPort {
  public:
    MidiPort(MidiOutDriver& driver, Waits& waits);

    /// Lists the devices whose names can be read, in id order, at most 129 of them.
    const std::vector<std::string>& listDevices();
    const std::vector<std::string>& deviceNames() const { return m_names; }
    /// Device id of a list entry.
    std::uint32_t deviceIdAt(int entry) const;

    /// Opens the handle with up to six attempts, closing and waiting 500 ms between them.
    /// When keepResult is set every attempt's result is stored in MidiResult.
    MidiResult OpenMidiOut(std::uint32_t deviceId, bool keepResult);

    /// Start-up: chooses the device for the entry (none for -1) and opens it.
    MidiResult openAtStart(int entry);

    /// A user's pick: All Sound Off on channel 10 to the old device, close, open the new one.
    /// Returns MidiResult; the caller reports a failure and then calls finishSwitch().
    MidiResult switchDevice(int entry);
    /// The rest of a switch: reset, GS reset, 200 ms.
    void finishSwitch();

    /// Sends the fixed GS reset on the port's own header and waits.
    void sendGsReset(std::chrono::milliseconds after);

    /// Hands a built data set to the open output once: prepare, wait, send (its result kept as
    /// MidiResult), wait. The caller reports a failure afterwards.
    void SendGsDataSet(GsSender& sender, std::chrono::milliseconds before,
                       std::chrono::milliseconds after);
    /// In which order the retrying form waits and prepares before its first attempt.
    enum class RetryOrder { WaitThenPrepare, PrepareThenWait };
    /// The retrying form: the first wait and the preparation in the order given, up to five
    /// attempts 800 ms apart, then 800 ms more. Returns the number of failed attempts, 0 to 5;
    /// MidiResult is left as it was.
    int sendGsDataSetWithRetry(GsSender& sender, RetryOrder order,
                               std::chrono::milliseconds before);
    /// A group of whole messages handed over as one send, as SendGsDataSet hands its one: each
    /// prepared on a header of its own, then the wait before, the messages BETWEEN_MESSAGES
    /// apart, the wait after. MidiResult keeps the first failure, or success. One message goes
    /// exactly as SendGsDataSet would send it.
    void sendMessages(const MessageList& messages, std::chrono::milliseconds before,
                      std::chrono::milliseconds after);
    /// The same in steps: the first message of each step goes where sendMessages() would send
    /// it, the rest of the step right after it.
    void sendSteps(const MessageSteps& steps, std::chrono::milliseconds before,
                   std::chrono::milliseconds after);
    /// The retrying form for a group: each message has its own five attempts. Returns the most
    /// attempts any one message needed in vain, 0 to 5; MidiResult is left as it was.
    int sendMessagesWithRetry(const MessageList& messages, RetryOrder order,
                              std::chrono::milliseconds before);
    int sendStepsWithRetry(const MessageSteps& steps, RetryOrder order,
                           std::chrono::milliseconds before);
    /// One short message at once; the result is not looked at.
    void sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
    /// The final close when the program ends.
    void closeFinal();

    MidiOutHandle handle() const { return m_handle; }
    /// The listed name of the device in use; empty before any.
    std::string currentDeviceName() const;
    /// True while the last open succeeded and no close came after it.
    bool isOpen() const { return m_open; }
    /// True while the device is open and still reaches its port: false once the connection went
    /// for good (a JACK server that stopped), when only opening it again brings it back.
    bool isReachable() const { return m_open && m_driver.reachable(m_handle); }
    MidiResult midiResult() const { return m_midiResult; }
    std::uint32_t currentDeviceId() const { return m_currentDeviceId; }

  private:
    void prepare(GsSender& sender);
    void prepareGroup(const MessageSteps& steps);
    int sendWithRetry(RetryOrder order, std::chrono::milliseconds before,
                      const std::function<std::span<MidiHeader>()>& prepareAll);

    MidiOutDriver& m_driver;
    Waits& m_waits;
    MidiOutHandle m_handle = 0;
    bool m_open = false;
    MidiResult m_midiResult = MMSYSERR_NOERROR;
    std::vector<std::uint32_t> m_deviceIds;
    std::vector<std::string> m_names;
    std::uint32_t m_currentDeviceId = 0;
    int m_currentEntry = -1;
    MidiHeader m_resetHeader;
    // The group being sent: the driver reads the bytes through the headers until the send ends.
    std::vector<std::vector<std::uint8_t>> m_groupBytes;
    std::vector<MidiHeader> m_groupHeaders;
    std::vector<bool> m_groupFollows;  // a message that goes right after the one before
};

}  // namespace tonvel
