#include "support/recording_driver.h"

#include <functional>

#include <cstdio>

namespace tonvel::test {

std::vector<std::string> EventLog::only(const std::string& prefix) const {
    const std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.rfind(prefix, 0) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i > 0) {
            out += ' ';
        }
        out += buf;
    }
    return out;
}

std::string RecordingDriver::deviceOf(MidiOutHandle handle) const {
    const auto found = m_open.find(handle);
    return found == m_open.end() ? "-" : std::to_string(found->second);
}

std::uint32_t RecordingDriver::deviceCount() {
    return static_cast<std::uint32_t>(devices.size());
}

MidiResult RecordingDriver::productName(std::uint32_t deviceId, std::string& name) {
    if (deviceId >= devices.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (unreadable.count(deviceId) != 0) {
        return MMSYSERR_NODRIVER;
    }
    name = devices[deviceId];
    return MMSYSERR_NOERROR;
}

MidiResult RecordingDriver::open(MidiOutHandle& handle, std::uint32_t deviceId) {
    MidiResult result = MMSYSERR_NOERROR;
    if (deviceId >= devices.size()) {
        result = MMSYSERR_BADDEVICEID;
    } else if (auto fails = alwaysFails.find(deviceId); fails != alwaysFails.end()) {
        result = fails->second;
    } else if (auto& queue = openResults[deviceId]; !queue.empty()) {
        result = queue.front();
        queue.pop_front();
    }
    m_log.add("open " + std::to_string(deviceId) + " = " + std::to_string(result));
    if (result == MMSYSERR_NOERROR) {
        handle = m_next++;
        m_open[handle] = deviceId;
    } else {
        handle = 0;
    }
    return result;
}

MidiResult RecordingDriver::close(MidiOutHandle handle) {
    m_log.add("close " + deviceOf(handle));
    return m_open.erase(handle) != 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MidiResult RecordingDriver::reset(MidiOutHandle handle) {
    m_log.add("reset " + deviceOf(handle));
    return m_open.count(handle) != 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MidiResult RecordingDriver::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(word & 0xFF),
                                   static_cast<std::uint8_t>((word >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((word >> 16) & 0xFF)};
    m_log.add("short " + deviceOf(handle) + " " + hexBytes(bytes, 3));
    return m_open.count(handle) != 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MidiResult RecordingDriver::prepareHeader(MidiOutHandle handle, MidiHeader& header,
                                          std::uint32_t size) {
    m_log.add("prepare " + deviceOf(handle) + " " + std::to_string(header.bufferLength) + "/" +
              std::to_string(size));
    if (m_open.count(handle) == 0) {
        return MMSYSERR_INVALHANDLE;
    }
    header.flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiResult RecordingDriver::longMessage(MidiOutHandle handle, MidiHeader& header,
                                        std::uint32_t /*size*/) {
    MidiResult result = MMSYSERR_NOERROR;
    if (m_open.count(handle) == 0) {
        result = MMSYSERR_INVALHANDLE;
    } else if (!longResults.empty()) {
        result = longResults.front();
        longResults.pop_front();
    }
    m_log.add("long " + deviceOf(handle) + " " + hexBytes(header.data, header.bufferLength) +
              (result == MMSYSERR_NOERROR ? "" : " = " + std::to_string(result)));
    return result;
}

void RecordingWaits::wait(std::chrono::milliseconds duration) {
    total += duration;
    m_log.add("wait " + std::to_string(duration.count()));
}

namespace {

class RecordedInput final : public MidiInputConnection {
  public:
    explicit RecordedInput(std::function<void()> closed) : m_closed(std::move(closed)) {}
    ~RecordedInput() override { m_closed(); }

  private:
    std::function<void()> m_closed;
};

}  // namespace

std::unique_ptr<MidiInputConnection> RecordingInputs::openInput(std::size_t input,
                                                                MidiInputSink& sink) {
    if (input >= names.size() || failing.count(names[input]) != 0) {
        return nullptr;
    }
    m_sink = &sink;
    opened = names[input];
    return std::make_unique<RecordedInput>([this] {
        m_sink = nullptr;
        opened.clear();
    });
}

void RecordingInputs::play(const std::vector<std::uint8_t>& bytes) {
    if (m_sink != nullptr) {
        m_sink->receive(bytes);
    }
}

void RecordingInputs::lose() {
    if (m_sink != nullptr) {
        m_sink->lost();
    }
}

}  // namespace tonvel::test
