#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "midi/midi_file_writer.h"
#include "midi/midi_out_driver.h"

namespace tonvel {

/// The driver the program sends through, passed on to the real one, with a recorder on the way:
/// while recording, every message that went out (the letters, the clicks, the windows' sends, the
/// MIDI input, a MIDI file) is kept with its time. Its calls may come from any thread.
class MidiTap final : public ForwardingMidiDriver {
  public:
    explicit MidiTap(MidiOutDriver& driver) : ForwardingMidiDriver(driver) {}

    void startRecording();
    /// The messages since the start, the times from it; recording ends.
    std::vector<TimedMessage> stopRecording();
    bool recording() const;

    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    /// Kept at their due times.
    MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint due) override;
    MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                             TimePoint due) override;

  private:
    MidiResult keepShort(MidiResult result, std::uint32_t word, TimePoint at);
    MidiResult keepLong(MidiResult result, const MidiHeader& header, TimePoint at);
    void keep(std::vector<std::uint8_t> bytes, TimePoint at);

    mutable std::mutex m_mutex;
    bool m_recording = false;
    std::chrono::steady_clock::time_point m_start;
    std::vector<TimedMessage> m_kept;
};

}  // namespace tonvel
