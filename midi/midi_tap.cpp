/*
 * Forwards each send to the wrapped driver. When a send succeeded and recording is on, it copies
 * the bytes into m_kept with a time in seconds since m_start. One mutex guards the flag, the start
 * and the kept list, so sends from any thread and calls to takeNew can interleave.
 */
#include "midi/midi_tap.h"

#include <algorithm>

#include "midi/midi_bytes.h"

namespace tonvel {

void MidiTap::startRecording(double fromSeconds) {
    const std::lock_guard lock(m_mutex);
    m_kept.clear();
    // The start is set back by fromSeconds: with 2.5, a message sent at once is kept at 2.5 s, and
    // stopRecording counts the earlier part too.
    m_start = std::chrono::steady_clock::now() -
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(fromSeconds));
    m_recording = true;
}

double MidiTap::stopRecording() {
    const std::lock_guard lock(m_mutex);
    m_recording = false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void MidiTap::takeNew(std::vector<TimedMessage>& into) {
    // This is cleared outside the lock; the swap then leaves m_kept empty and hands the next sends
    // the buffer of into.
    into.clear();
    const std::lock_guard lock(m_mutex);
    into.swap(m_kept);
}

bool MidiTap::recording() const {
    const std::lock_guard lock(m_mutex);
    return m_recording;
}

MidiResult MidiTap::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    return keepShort(driver().shortMessage(handle, word), word, std::chrono::steady_clock::now());
}

MidiResult MidiTap::shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint due) {
    return keepShort(driver().shortMessageAt(handle, word, due), word, due);
}

MidiResult MidiTap::longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) {
    return keepLong(driver().longMessage(handle, header, size), header,
                    std::chrono::steady_clock::now());
}

MidiResult MidiTap::longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                                  TimePoint due) {
    return keepLong(driver().longMessageAt(handle, header, size, due), header, due);
}

MidiResult MidiTap::keepShort(MidiResult result, std::uint32_t word, TimePoint at) {
    if (result == MMSYSERR_NOERROR) {
        const ShortMessageBytes message = unpackShortMessage(word);
        keep({message.bytes.begin(),
              message.bytes.begin() + static_cast<std::ptrdiff_t>(message.size)},
             at);
    }
    return result;
}

MidiResult MidiTap::keepLong(MidiResult result, const MidiHeader& header, TimePoint at) {
    // Only successful sends are kept, with the bytes copied from the header; the driver's result
    // is passed back unchanged.
    if (result == MMSYSERR_NOERROR && header.data != nullptr) {
        keep({header.data, header.data + header.bufferLength}, at);
    }
    return result;
}

void MidiTap::keep(std::vector<std::uint8_t> bytes, TimePoint at) {
    const std::lock_guard lock(m_mutex);
    if (m_recording && !bytes.empty()) {
        // A due time earlier than the start is kept at 0 rather than as a negative time.
        const double seconds = std::max(0.0, std::chrono::duration<double>(at - m_start).count());
        m_kept.push_back({seconds, std::move(bytes)});
    }
}

}  // namespace tonvel
