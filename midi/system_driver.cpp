#include "midi/system_driver.h"

#ifdef TONVEL_WITH_ALSA
#include "midi/alsa/alsa_driver.h"
#endif
#ifdef TONVEL_WITH_SYNTH
#include "midi/synth/synth_driver.h"
#endif
#ifdef TONVEL_WITH_JACK
#include "midi/jack/jack_driver.h"
#endif

namespace tonvel {

namespace {

// Handle value that never names an open device.
constexpr MidiOutHandle NO_DEVICE_HANDLE = 0;

}  // namespace

const std::vector<BackendFactory>& compiledBackends() {
    // The built-in synthesizer comes first, like the wavetable synthesizer that a system lists
    // as its first output; then the system's ports.
    static const std::vector<BackendFactory> factories{
#ifdef TONVEL_WITH_SYNTH
        [](const BackendConfig& config) {
            return synth::makeSynthDriver(synth::synthConfigFromSection(config.synth));
        },
#endif
#ifdef TONVEL_WITH_ALSA
        [](const BackendConfig&) { return makeAlsaDriver(); },
#endif
#ifdef TONVEL_WITH_JACK
        [](const BackendConfig&) { return makeJackDriver(); },
#endif
    };
    return factories;
}

SystemMidiDriver::SystemMidiDriver(const BackendConfig& config) {
    for (BackendFactory factory : compiledBackends()) {
        if (auto backend = factory(config)) {
            m_backends.push_back(std::move(backend));
        }
    }
}

SystemMidiDriver::SystemMidiDriver(std::vector<std::unique_ptr<MidiOutDriver>> backends)
    : m_backends(std::move(backends)) {}

SystemMidiDriver::~SystemMidiDriver() {
    for (auto& [handle, open] : m_open) {
        open.backend->close(open.handle);
    }
}

std::uint32_t SystemMidiDriver::deviceCount() {
    m_counts.clear();
    std::uint32_t total = 0;
    for (auto& backend : m_backends) {
        m_counts.push_back(backend->deviceCount());
        total += m_counts.back();
    }
    return total;
}

std::pair<MidiOutDriver*, std::uint32_t> SystemMidiDriver::locate(std::uint32_t deviceId) {
    if (m_counts.size() != m_backends.size()) {
        deviceCount();
    }
    for (std::size_t i = 0; i < m_backends.size(); ++i) {
        if (deviceId < m_counts[i]) {
            return {m_backends[i].get(), deviceId};
        }
        deviceId -= m_counts[i];
    }
    return {nullptr, 0};
}

SystemMidiDriver::Open* SystemMidiDriver::find(MidiOutHandle handle) {
    const auto found = m_open.find(handle);
    return found == m_open.end() ? nullptr : &found->second;
}

MidiResult SystemMidiDriver::productName(std::uint32_t deviceId, std::string& name) {
    const auto [backend, local] = locate(deviceId);
    if (backend == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    return backend->productName(local, name);
}

MidiResult SystemMidiDriver::open(MidiOutHandle& handle, std::uint32_t deviceId) {
    handle = NO_DEVICE_HANDLE;
    const auto [backend, local] = locate(deviceId);
    if (backend == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    MidiOutHandle own = 0;
    const MidiResult result = backend->open(own, local);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    handle = m_nextHandle++;
    if (m_nextHandle == NO_DEVICE_HANDLE) {
        m_nextHandle = 1;
    }
    m_open[handle] = {backend, own};
    return MMSYSERR_NOERROR;
}

MidiResult SystemMidiDriver::close(MidiOutHandle handle) {
    const auto found = m_open.find(handle);
    if (found == m_open.end()) {
        return MMSYSERR_INVALHANDLE;
    }
    const Open open = found->second;
    m_open.erase(found);
    return open.backend->close(open.handle);
}

MidiResult SystemMidiDriver::reset(MidiOutHandle handle) {
    Open* open = find(handle);
    return open == nullptr ? MMSYSERR_INVALHANDLE : open->backend->reset(open->handle);
}

MidiResult SystemMidiDriver::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    Open* open = find(handle);
    return open == nullptr ? MMSYSERR_INVALHANDLE : open->backend->shortMessage(open->handle, word);
}

MidiResult SystemMidiDriver::prepareHeader(MidiOutHandle handle, MidiHeader& header,
                                           std::uint32_t size) {
    Open* open = find(handle);
    return open == nullptr ? MMSYSERR_INVALHANDLE
                           : open->backend->prepareHeader(open->handle, header, size);
}

MidiResult SystemMidiDriver::longMessage(MidiOutHandle handle, MidiHeader& header,
                                         std::uint32_t size) {
    Open* open = find(handle);
    return open == nullptr ? MMSYSERR_INVALHANDLE
                           : open->backend->longMessage(open->handle, header, size);
}

}  // namespace tonvel
