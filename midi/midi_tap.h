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

    /// Recording starts, the clock at `fromSeconds` (a take that goes on from where it stopped).
    void startRecording(double fromSeconds = 0.0);
    /// Recording ends; the seconds the take has lasted. What came last is still to be taken.
    double stopRecording();
    bool recording() const;
    /// The messages kept since the last call, in the order they came, the times from the start
    /// of the take: swapped with `into` (empty), so that a send waits no longer than a swap.
    void takeNew(std::vector<TimedMessage>& into);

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
