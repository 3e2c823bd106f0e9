#include "midi/system_driver.h"

#include "midi/midi_bytes.h"

// The factories of the backends compiled in, from the build.
#include "midi/compiled_backends.inc"

namespace tonvel {

namespace {

// Handle value that never names an open device.
constexpr MidiOutHandle NO_DEVICE_HANDLE = 0;

}  // namespace

MidiResult midiResultOf(BackendResult result) {
    switch (result) {
        case BackendResult::Done:
            return MMSYSERR_NOERROR;
        case BackendResult::NoSuchPort:
            return MMSYSERR_BADDEVICEID;
        case BackendResult::Busy:
            return MMSYSERR_ALLOCATED;
        case BackendResult::NoMemory:
            return MMSYSERR_NOMEM;
        case BackendResult::NotReady:
            return MIDIERR_NOTREADY;
        case BackendResult::BadMessage:
            return MMSYSERR_INVALPARAM;
        case BackendResult::NoOutput:
            return MMSYSERR_NODRIVER;
        case BackendResult::Failed:
            break;
    }
    return MMSYSERR_ERROR;
}

const std::vector<BackendFactory>& compiledBackends() {
    // The built-in synthesizer comes first, like the wavetable synthesizer that a system lists
    // as its first output; then the system's ports.
    static const std::vector<BackendFactory> factories{TONVEL_COMPILED_BACKENDS};
    return factories;
}

SystemMidiDriver::SystemMidiDriver(const BackendConfig& config) {
    for (BackendFactory factory : compiledBackends()) {
        if (auto backend = factory(config)) {
            m_backends.push_back(std::move(backend));
        }
    }
}

SystemMidiDriver::SystemMidiDriver(std::vector<std::unique_ptr<MidiBackend>> backends)
    : m_backends(std::move(backends)) {}

SystemMidiDriver::~SystemMidiDriver() {
    // Connections go before the backends they belong to.
    m_open.clear();
}

std::uint32_t SystemMidiDriver::deviceCount() {
    const std::lock_guard slow(m_slow);
    return listNow();
}

std::uint32_t SystemMidiDriver::listNow() {
    m_listed = true;
    m_ports.clear();
    for (auto& backend : m_backends) {
        const std::vector<std::string> names = backend->listPorts();
        for (std::size_t i = 0; i < names.size(); ++i) {
            m_ports.push_back({backend.get(), i, cutDeviceName(names[i])});
        }
    }
    return static_cast<std::uint32_t>(m_ports.size());
}

MidiResult SystemMidiDriver::productName(std::uint32_t deviceId, std::string& name) {
    const std::lock_guard slow(m_slow);
    if (!m_listed) {
        listNow();
    }
    if (deviceId >= m_ports.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    name = m_ports[deviceId].name;
    return MMSYSERR_NOERROR;
}

MidiResult SystemMidiDriver::open(MidiOutHandle& handle, std::uint32_t deviceId) {
    const std::lock_guard slow(m_slow);
    handle = NO_DEVICE_HANDLE;
    // Ids are those of the last listing; before any, of a listing made now.
    if (!m_listed) {
        listNow();
    }
    if (deviceId >= m_ports.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    const Port& port = m_ports[deviceId];
    BackendResult result = BackendResult::Failed;
    auto connection = port.backend->open(port.index, result);
    if (connection == nullptr) {
        return result == BackendResult::Done ? MMSYSERR_ERROR : midiResultOf(result);
    }
    const std::lock_guard sends(m_sends);
    handle = m_nextHandle++;
    if (m_nextHandle == NO_DEVICE_HANDLE) {
        m_nextHandle = 1;
    }
    m_open[handle] = std::move(connection);
    return MMSYSERR_NOERROR;
}

MidiConnection* SystemMidiDriver::find(MidiOutHandle handle) {
    const auto found = m_open.find(handle);
    return found == m_open.end() ? nullptr : found->second.get();
}

bool SystemMidiDriver::reachable(MidiOutHandle handle) {
    const std::lock_guard sends(m_sends);
    const MidiConnection* connection = find(handle);
    return connection != nullptr && connection->alive();
}

MidiResult SystemMidiDriver::close(MidiOutHandle handle) {
    const std::lock_guard slow(m_slow);
    std::unique_ptr<MidiConnection> closing;
    {
        const std::lock_guard sends(m_sends);
        const auto found = m_open.find(handle);
        if (found == m_open.end()) {
            return MMSYSERR_INVALHANDLE;
        }
        closing = std::move(found->second);
        m_open.erase(found);
    }
    // The close itself (the last messages going out) holds up no send of another device.
    closing.reset();
    return MMSYSERR_NOERROR;
}

MidiResult SystemMidiDriver::reset(MidiOutHandle handle) {
    const std::lock_guard sends(m_sends);
    MidiConnection* connection = find(handle);
    if (connection == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    for (std::uint8_t channel = 0; channel < MIDI_CHANNEL_COUNT; ++channel) {
        for (std::uint8_t controller : {CC_ALL_NOTES_OFF, CC_ALL_SOUND_OFF}) {
            const std::uint8_t message[3] = {static_cast<std::uint8_t>(CONTROL_CHANGE | channel),
                                             controller, 0};
            connection->send(message);
        }
    }
    return MMSYSERR_NOERROR;
}

MidiResult SystemMidiDriver::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    return sendShort(handle, word, std::nullopt);
}

MidiResult SystemMidiDriver::shortMessageAt(MidiOutHandle handle, std::uint32_t word,
                                            TimePoint due) {
    return sendShort(handle, word, due);
}

std::chrono::nanoseconds SystemMidiDriver::lead(MidiOutHandle handle) {
    const std::lock_guard sends(m_sends);
    const MidiConnection* connection = find(handle);
    return connection != nullptr ? connection->lead() : std::chrono::nanoseconds{};
}

std::chrono::nanoseconds SystemMidiDriver::clockBehind(MidiOutHandle handle) {
    const std::lock_guard sends(m_sends);
    MidiConnection* connection = find(handle);
    return connection != nullptr ? connection->clockBehind() : std::chrono::nanoseconds{};
}

MidiResult SystemMidiDriver::sendShort(MidiOutHandle handle, std::uint32_t word,
                                       std::optional<TimePoint> due) {
    const std::lock_guard sends(m_sends);
    MidiConnection* connection = find(handle);
    if (connection == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    const ShortMessageBytes message = unpackShortMessage(word);
    if (message.size == 0) {
        return MMSYSERR_INVALPARAM;
    }
    const std::span<const std::uint8_t> bytes{message.bytes.data(), message.size};
    return midiResultOf(due ? connection->sendAt(bytes, *due) : connection->send(bytes));
}

MidiResult SystemMidiDriver::prepareHeader(MidiOutHandle handle, MidiHeader& header,
                                           std::uint32_t /*size*/) {
    const std::lock_guard sends(m_sends);
    if (find(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    header.flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiResult SystemMidiDriver::longMessage(MidiOutHandle handle, MidiHeader& header,
                                         std::uint32_t /*size*/) {
    return sendLong(handle, header, std::nullopt);
}

MidiResult SystemMidiDriver::longMessageAt(MidiOutHandle handle, MidiHeader& header,
                                           std::uint32_t /*size*/, TimePoint due) {
    return sendLong(handle, header, due);
}

MidiResult SystemMidiDriver::sendLong(MidiOutHandle handle, const MidiHeader& header,
                                      std::optional<TimePoint> due) {
    const std::lock_guard sends(m_sends);
    MidiConnection* connection = find(handle);
    if (connection == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if ((header.flags & MHDR_PREPARED) == 0) {
        return MIDIERR_UNPREPARED;
    }
    if (header.data == nullptr || header.bufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    const std::span<const std::uint8_t> bytes{header.data, header.bufferLength};
    return midiResultOf(due ? connection->sendAt(bytes, *due) : connection->send(bytes));
}

void SystemMidiDriver::preparePrograms(MidiOutHandle handle,
                                       std::span<const std::uint32_t> programChoices) {
    // Slow work: under the lock that keeps the connection open, outside the sends' one.
    const std::lock_guard slow(m_slow);
    MidiConnection* connection = nullptr;
    {
        const std::lock_guard sends(m_sends);
        connection = find(handle);
    }
    if (connection != nullptr) {
        connection->prepare(programChoices);
    }
}

std::vector<std::string> SystemMidiDriver::listInputs() {
    const std::lock_guard slow(m_slow);
    m_inputs.clear();
    std::vector<std::string> names;
    for (auto& backend : m_backends) {
        const std::vector<std::string> found = backend->listInputs();
        for (std::size_t i = 0; i < found.size(); ++i) {
            m_inputs.emplace_back(backend.get(), i);
            names.push_back(found[i]);
        }
    }
    return names;
}

std::unique_ptr<MidiInputConnection> SystemMidiDriver::openInput(std::size_t input,
                                                                 MidiInputSink& sink) {
    const std::lock_guard slow(m_slow);
    if (input >= m_inputs.size()) {
        return nullptr;
    }
    return m_inputs[input].first->openInput(m_inputs[input].second, sink);
}

std::unique_ptr<MidiOutDriver> driverOver(std::unique_ptr<MidiBackend> backend) {
    if (backend == nullptr) {
        return nullptr;
    }
    std::vector<std::unique_ptr<MidiBackend>> one;
    one.push_back(std::move(backend));
    return std::make_unique<SystemMidiDriver>(std::move(one));
}

}  // namespace tonvel
