#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/backend.h"
#include "midi/midi_out_driver.h"

namespace tonvel {

/// The backends compiled in, in the order their devices are listed.
const std::vector<BackendFactory>& compiledBackends();

/// The driver interface's result code for how a backend's open or send ended.
MidiResult midiResultOf(BackendResult result);

/// The driver interface, once, over every backend's ports: the ports of the first backend come
/// first, then the next backend's, under ids that follow on. It keeps the handles and the
/// prepared headers, and sweeps every channel's notes and sound off at a reset.
///
/// Its calls may come from more than one thread (the window's, and the one that plays what a
/// MIDI input receives). Sends take only a short lock on the open connections, so that a note
/// never waits behind slow work; listing, opening and closing (a listing may wait seconds on a
/// server that does not answer, a close on the last messages going out) are taken one after the
/// other under a lock of their own, outside the sends' one.
class SystemMidiDriver final : public MidiOutDriver, public MidiInputPorts {
  public:
    explicit SystemMidiDriver(const BackendConfig& config);
    explicit SystemMidiDriver(std::vector<std::unique_ptr<MidiBackend>> backends);
    ~SystemMidiDriver() override;

    std::uint32_t deviceCount() override;
    MidiResult productName(std::uint32_t deviceId, std::string& name) override;
    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override;
    MidiResult close(MidiOutHandle handle) override;
    MidiResult reset(MidiOutHandle handle) override;
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    bool reachable(MidiOutHandle handle) override;
    std::chrono::nanoseconds lead(MidiOutHandle handle) override;
    std::chrono::nanoseconds clockBehind(MidiOutHandle handle) override;
    MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint due) override;
    MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                             TimePoint due) override;
    void preparePrograms(MidiOutHandle handle,
                         std::span<const std::uint32_t> programChoices) override;

    std::vector<std::string> listInputs() override;
    std::unique_ptr<MidiInputConnection> openInput(std::size_t input, MidiInputSink& sink) override;

  private:
    struct Port {
        MidiBackend* backend;
        std::size_t index;
        std::string name;
    };
    MidiConnection* find(MidiOutHandle handle);
    /// A send now, or at its due time.
    MidiResult sendShort(MidiOutHandle handle, std::uint32_t word, std::optional<TimePoint> due);
    MidiResult sendLong(MidiOutHandle handle, const MidiHeader& header,
                        std::optional<TimePoint> due);
    std::uint32_t listNow();

    std::vector<std::unique_ptr<MidiBackend>> m_backends;
    std::vector<Port> m_ports;
    bool m_listed = false;
    std::map<MidiOutHandle, std::unique_ptr<MidiConnection>> m_open;  // under m_sends
    MidiOutHandle m_nextHandle = 1;
    std::vector<std::pair<MidiBackend*, std::size_t>> m_inputs;
    /// Listing, opening, closing: the slow work, one at a time. Taken before m_sends, never
    /// while holding it.
    std::mutex m_slow;
    /// The open connections and what is sent through them: held only for a lookup and a send.
    std::mutex m_sends;
};

/// A driver over one backend alone: its ports are the devices.
std::unique_ptr<MidiOutDriver> driverOver(std::unique_ptr<MidiBackend> backend);

}  // namespace tonvel
