/*
 * Each call checks the quitting callback first: once it returns true, output and input opens fail
 * without reaching a device, and waits return at once.
 */
#include "app/quit_gate.h"

namespace tonvel {

MidiResult QuitGate::open(MidiOutHandle& handle, std::uint32_t deviceId) {
    return m_quitting() ? MMSYSERR_NODRIVER : driver().open(handle, deviceId);
}

std::unique_ptr<MidiInputConnection> QuitGate::openInput(std::size_t input, MidiInputSink& sink) {
    return m_quitting() ? nullptr : m_inputs.openInput(input, sink);
}

void QuitGate::wait(std::chrono::milliseconds duration) {
    if (!m_quitting()) {
        m_waits.wait(duration);
    }
}

}  // namespace tonvel
