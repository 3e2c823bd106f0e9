#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/midi_out_driver.h"
#include "midi/waits.h"

namespace tonvel::test {

/// Everything the program did, in order: "open 0 = 0", "short 0 90 3C 64", "wait 100", ...
/// The number after the verb is the device the handle names, "-" for none.
/// The MIDI input's thread adds to it too: adding, clearing and counting take turns.
struct EventLog {
    std::vector<std::string> events;
    void add(std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void clear() {
        const std::lock_guard lock(mutex);
        events.clear();
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return events.size();
    }
    mutable std::mutex mutex;
    /// The events that start with a prefix ("short", "long", "wait").
    std::vector<std::string> only(const std::string& prefix) const;
    /// All the events so far, while another thread may add to them.
    std::vector<std::string> all() const {
        const std::lock_guard lock(mutex);
        return events;
    }
};

std::string hexBytes(const std::uint8_t* bytes, std::size_t size);

/// A driver that records every call and answers as it is told.
class RecordingDriver final : public MidiOutDriver {
  public:
    explicit RecordingDriver(EventLog& log) : m_log(log) {}

    /// Devices by name; ids are positions.
    std::vector<std::string> devices{"Synth A", "Synth B"};
    /// Devices whose capability query fails.
    std::set<std::uint32_t> unreadable;
    /// Results of the next open attempts of a device, then success.
    std::map<std::uint32_t, std::deque<MidiResult>> openResults;
    /// Every open of these devices fails with the code.
    std::map<std::uint32_t, MidiResult> alwaysFails;
    /// Results of the next long messages, then success.
    std::deque<MidiResult> longResults;

    std::uint32_t deviceCount() override;
    MidiResult productName(std::uint32_t deviceId, std::string& name) override;
    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override;
    MidiResult close(MidiOutHandle handle) override;
    MidiResult reset(MidiOutHandle handle) override;
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;

  private:
    std::string deviceOf(MidiOutHandle handle) const;

    EventLog& m_log;
    std::map<MidiOutHandle, std::uint32_t> m_open;
    MidiOutHandle m_next = 100;
};

/// Records each wait instead of sleeping.
class RecordingWaits final : public Waits {
  public:
    explicit RecordingWaits(EventLog& log) : m_log(log) {}
    void wait(std::chrono::milliseconds duration) override;
    std::chrono::milliseconds total{0};

  private:
    EventLog& m_log;
};

/// Inputs by name whose bytes the test plays: the open one's sink is kept until it closes.
class RecordingInputs final : public MidiInputPorts {
  public:
    std::vector<std::string> names{"Keyboard A", "Keyboard B"};
    /// Inputs whose opening fails.
    std::set<std::string> failing;
    std::string opened;

    std::vector<std::string> listInputs() override { return names; }
    std::unique_ptr<MidiInputConnection> openInput(std::size_t input, MidiInputSink& sink) override;
    /// Bytes as the open input would deliver them; nothing when none is open.
    void play(const std::vector<std::uint8_t>& bytes);
    /// The open input goes away, as a keyboard unplugged.
    void lose();

  private:
    MidiInputSink* m_sink = nullptr;
};

}  // namespace tonvel::test
