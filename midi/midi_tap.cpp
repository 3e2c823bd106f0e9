#include "midi/midi_tap.h"

#include "midi/midi_bytes.h"

namespace tonvel {

void MidiTap::startRecording() {
    const std::lock_guard lock(m_mutex);
    m_kept.clear();
    m_start = std::chrono::steady_clock::now();
    m_recording = true;
}

std::vector<TimedMessage> MidiTap::stopRecording() {
    const std::lock_guard lock(m_mutex);
    m_recording = false;
    return std::move(m_kept);
}

bool MidiTap::recording() const {
    const std::lock_guard lock(m_mutex);
    return m_recording;
}

MidiResult MidiTap::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    const MidiResult result = m_driver.shortMessage(handle, word);
    if (result == MMSYSERR_NOERROR) {
        const ShortMessageBytes message = unpackShortMessage(word);
        keep({message.bytes.begin(),
              message.bytes.begin() + static_cast<std::ptrdiff_t>(message.size)});
    }
    return result;
}

MidiResult MidiTap::longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) {
    const MidiResult result = m_driver.longMessage(handle, header, size);
    if (result == MMSYSERR_NOERROR && header.data != nullptr) {
        keep({header.data, header.data + header.bufferLength});
    }
    return result;
}

void MidiTap::keep(std::vector<std::uint8_t> bytes) {
    const std::lock_guard lock(m_mutex);
    if (m_recording && !bytes.empty()) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_kept.push_back({seconds, std::move(bytes)});
    }
}

}  // namespace tonvel
