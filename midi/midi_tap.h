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
class MidiTap final : public MidiOutDriver {
  public:
    explicit MidiTap(MidiOutDriver& driver) : m_driver(driver) {}

    void startRecording();
    /// The messages since the start, the times from it; recording ends.
    std::vector<TimedMessage> stopRecording();
    bool recording() const;

    std::uint32_t deviceCount() override { return m_driver.deviceCount(); }
    MidiResult productName(std::uint32_t deviceId, std::string& name) override {
        return m_driver.productName(deviceId, name);
    }
    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override {
        return m_driver.open(handle, deviceId);
    }
    MidiResult close(MidiOutHandle handle) override { return m_driver.close(handle); }
    MidiResult reset(MidiOutHandle handle) override { return m_driver.reset(handle); }
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header,
                             std::uint32_t size) override {
        return m_driver.prepareHeader(handle, header, size);
    }
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    bool reachable(MidiOutHandle handle) override { return m_driver.reachable(handle); }

  private:
    void keep(std::vector<std::uint8_t> bytes);

    MidiOutDriver& m_driver;
    mutable std::mutex m_mutex;
    bool m_recording = false;
    std::chrono::steady_clock::time_point m_start;
    std::vector<TimedMessage> m_kept;
};

}  // namespace tonvel
