/*
 * Holds the program's one MIDI output handle and makes every send through it, using a
 * MidiOutDriver and Waits for the pauses. listDevices fills m_names and m_deviceIds side by side,
 * and deviceIdAt maps a list entry to a driver id for openAtStart or switchDevice. Long messages
 * are prepared on headers the port owns and then sent with longMessage. The plain sends record the
 * outcome in m_midiResult; the retrying forms go through sendWithRetry and return a count of
 * failed attempts instead.
 */
#include "midi/midi_port.h"

#include <algorithm>

#include "midi/midi_bytes.h"
#include "midi/waits.h"

namespace tonvel {

namespace {

// The status byte's low nibble counts channels from 0, so 9 means channel 10.
constexpr std::uint8_t CONTROL_CHANGE_CH10 = CONTROL_CHANGE | 9;

}  // namespace

// For names {"A","B"} and stored position 1, the stored name "B" gives 1, while "C" or position 5
// gives 0.
int chooseStartEntry(const std::vector<std::string>& names, int storedPosition,
                     const std::string& storedName) {
    if (names.empty()) {
        return -1;
    }
    if (storedPosition >= 0 && static_cast<std::size_t>(storedPosition) < names.size() &&
        names[static_cast<std::size_t>(storedPosition)] == storedName) {
        return storedPosition;
    }
    return 0;
}

MidiPort::MidiPort(MidiOutDriver& driver, Waits& waits) : m_driver(driver), m_waits(waits) {}

const std::vector<std::string>& MidiPort::listDevices() {
    m_deviceIds.clear();
    m_names.clear();
    const std::uint32_t count = m_driver.deviceCount();
    // Ids whose name can't be read are skipped, so entries and ids can differ: with ids 0, 1 and 2
    // and id 1 unreadable, entries 0 and 1 map to ids 0 and 2.
    for (std::uint32_t id = 0; id < count && m_deviceIds.size() < MAX_LISTED_DEVICES; ++id) {
        std::string name;
        if (m_driver.productName(id, name) == MMSYSERR_NOERROR) {
            m_deviceIds.push_back(id);
            m_names.push_back(cutDeviceName(name));
        }
    }
    return m_names;
}

std::uint32_t MidiPort::deviceIdAt(int entry) const {
    // Any entry outside the list, -1 included, yields id 0.
    if (entry < 0 || static_cast<std::size_t>(entry) >= m_deviceIds.size()) {
        return 0;
    }
    return m_deviceIds[static_cast<std::size_t>(entry)];
}

MidiResult MidiPort::OpenMidiOut(std::uint32_t deviceId, bool keepResult) {
    MidiResult r = m_driver.open(m_handle, deviceId);
    if (keepResult) {
        m_midiResult = r;
    }
    // One first attempt and up to OPEN_RETRIES more, each after closing the failed handle and
    // waiting OPEN_RETRY_WAIT; the loop stops at the first success.
    for (int retry = 0; r != MMSYSERR_NOERROR && retry < OPEN_RETRIES; ++retry) {
        m_driver.close(m_handle);
        m_waits.wait(OPEN_RETRY_WAIT);
        r = m_driver.open(m_handle, deviceId);
        if (keepResult) {
            m_midiResult = r;
        }
    }
    m_open = r == MMSYSERR_NOERROR;
    return r;
}

MidiResult MidiPort::openAtStart(int entry) {
    m_currentEntry = entry;
    m_currentDeviceId = deviceIdAt(entry);
    return OpenMidiOut(m_currentDeviceId, false);
}

MidiResult MidiPort::switchDevice(int entry) {
    // This goes out before the close, so notes still sounding on channel 10 of the old device
    // stop.
    sendShort(CONTROL_CHANGE_CH10, CC_ALL_SOUND_OFF, 0);
    m_driver.close(m_handle);
    m_open = false;
    m_currentEntry = entry;
    m_currentDeviceId = deviceIdAt(entry);
    OpenMidiOut(m_currentDeviceId, true);
    // OpenMidiOut with keepResult has stored the last attempt's result here, so this equals what
    // it returned.
    return m_midiResult;
}

void MidiPort::finishSwitch() {
    m_driver.reset(m_handle);
    sendGsReset(SWITCH_RESET_WAIT);
}

void MidiPort::sendGsReset(std::chrono::milliseconds after) {
    m_resetHeader.bufferLength = static_cast<std::uint32_t>(GsResetMessage.size());
    m_resetHeader.data = GsResetMessage.data();
    m_driver.prepareHeader(m_handle, m_resetHeader, MIDI_HEADER_SIZE);
    m_driver.longMessage(m_handle, m_resetHeader, MIDI_HEADER_SIZE);
    m_waits.wait(after);
}

void MidiPort::prepare(GsSender& sender) {
    sender.header.bufferLength = static_cast<std::uint32_t>(sender.message.size());
    sender.header.data = sender.message.data();
    m_driver.prepareHeader(m_handle, sender.header, MIDI_HEADER_SIZE);
}

void MidiPort::SendGsDataSet(GsSender& sender, std::chrono::milliseconds before,
                             std::chrono::milliseconds after) {
    prepare(sender);
    m_waits.wait(before);
    m_midiResult = m_driver.longMessage(m_handle, sender.header, MIDI_HEADER_SIZE);
    m_waits.wait(after);
}

int MidiPort::sendGsDataSetWithRetry(GsSender& sender, RetryOrder order,
                                     std::chrono::milliseconds before) {
    // The sender's single header becomes a one-element span, so sendWithRetry handles a data set
    // as a group of one.
    return sendWithRetry(order, before, [this, &sender] {
        prepare(sender);
        return std::span(&sender.header, 1);
    });
}

namespace {

// Each message becomes a step of its own, so in sendSteps every message after the first waits
// BETWEEN_MESSAGES.
MessageSteps eachItsOwnStep(const MessageList& messages) {
    MessageSteps steps;
    steps.reserve(messages.size());
    for (const auto& message : messages) {
        steps.push_back({message});
    }
    return steps;
}

}  // namespace

void MidiPort::prepareGroup(const MessageSteps& steps) {
    m_groupBytes.clear();
    m_groupFollows.clear();
    // Steps {{a, b}, {c}} give follow marks false, true, false, so the wait falls only before c.
    for (const MessageList& step : steps) {
        for (std::size_t i = 0; i < step.size(); ++i) {
            m_groupBytes.push_back(step[i]);
            m_groupFollows.push_back(i > 0);
        }
    }
    // Headers are filled only after all bytes are stored, and each points into m_groupBytes.
    m_groupHeaders.assign(m_groupBytes.size(), MidiHeader{});
    for (std::size_t i = 0; i < m_groupBytes.size(); ++i) {
        m_groupHeaders[i].data = m_groupBytes[i].data();
        m_groupHeaders[i].bufferLength = static_cast<std::uint32_t>(m_groupBytes[i].size());
        m_driver.prepareHeader(m_handle, m_groupHeaders[i], MIDI_HEADER_SIZE);
    }
}

void MidiPort::sendMessages(const MessageList& messages, std::chrono::milliseconds before,
                            std::chrono::milliseconds after) {
    sendSteps(eachItsOwnStep(messages), before, after);
}

void MidiPort::sendSteps(const MessageSteps& steps, std::chrono::milliseconds before,
                         std::chrono::milliseconds after) {
    prepareGroup(steps);
    m_waits.wait(before);
    // Starting from success lets the first failure stick; an empty group reports success.
    m_midiResult = MMSYSERR_NOERROR;
    for (std::size_t i = 0; i < m_groupHeaders.size(); ++i) {
        if (i > 0 && !m_groupFollows[i]) {
            m_waits.wait(BETWEEN_MESSAGES);
        }
        const MidiResult result =
            m_driver.longMessage(m_handle, m_groupHeaders[i], MIDI_HEADER_SIZE);
        if (m_midiResult == MMSYSERR_NOERROR) {
            m_midiResult = result;
        }
    }
    m_waits.wait(after);
}

int MidiPort::sendMessagesWithRetry(const MessageList& messages, RetryOrder order,
                                    std::chrono::milliseconds before) {
    return sendStepsWithRetry(eachItsOwnStep(messages), order, before);
}

int MidiPort::sendStepsWithRetry(const MessageSteps& steps, RetryOrder order,
                                 std::chrono::milliseconds before) {
    return sendWithRetry(order, before, [this, &steps] {
        prepareGroup(steps);
        return std::span(m_groupHeaders);
    });
}

int MidiPort::sendWithRetry(RetryOrder order, std::chrono::milliseconds before,
                            const std::function<std::span<MidiHeader>()>& prepareAll) {
    std::span<MidiHeader> headers;
    if (order == RetryOrder::WaitThenPrepare) {
        m_waits.wait(before);
        headers = prepareAll();
    } else {
        headers = prepareAll();
        m_waits.wait(before);
    }
    int most = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // Follow marks come from the last prepareGroup; an index beyond them counts as a new step.
        if (i > 0 && !(i < m_groupFollows.size() && m_groupFollows[i])) {
            m_waits.wait(BETWEEN_MESSAGES);
        }
        int failed = 0;
        // This counts failed attempts: success on the third try leaves 2, and a header that never
        // goes through leaves GS_SEND_ATTEMPTS.
        while (failed < GS_SEND_ATTEMPTS) {
            if (m_driver.longMessage(m_handle, headers[i], MIDI_HEADER_SIZE) == MMSYSERR_NOERROR) {
                break;
            }
            ++failed;
            m_waits.wait(GS_RETRY_WAIT);
        }
        // Only the worst header's count is returned; m_midiResult is not touched here.
        most = std::max(most, failed);
    }
    m_waits.wait(GS_RETRY_WAIT);
    return most;
}

std::string MidiPort::currentDeviceName() const {
    if (m_currentEntry < 0 || static_cast<std::size_t>(m_currentEntry) >= m_names.size()) {
        return {};
    }
    return m_names[static_cast<std::size_t>(m_currentEntry)];
}

void MidiPort::sendShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    m_driver.shortMessage(m_handle, shortMessageWord(status, data1, data2));
}

void MidiPort::closeFinal() {
    m_driver.close(m_handle);
    m_open = false;
}

}  // namespace tonvel
