#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_out_driver.h"

namespace tonvel {

/// What the backends are configured with: the settings file's section "synth", keys in lower
/// case.
struct BackendConfig {
    std::map<std::string, std::string> synth;
};

/// Builds one backend; nullptr when it cannot run on this machine.
using BackendFactory = std::unique_ptr<MidiOutDriver> (*)(const BackendConfig&);

/// The backends compiled in, in the order their devices are listed.
const std::vector<BackendFactory>& compiledBackends();

/// Every backend's devices behind one driver: the devices of the first backend come first, then
/// the next backend's, each under ids that follow on. Handles are the composite's own.
class SystemMidiDriver final : public MidiOutDriver {
  public:
    explicit SystemMidiDriver(const BackendConfig& config);
    explicit SystemMidiDriver(std::vector<std::unique_ptr<MidiOutDriver>> backends);
    ~SystemMidiDriver() override;

    std::uint32_t deviceCount() override;
    MidiResult productName(std::uint32_t deviceId, std::string& name) override;
    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override;
    MidiResult close(MidiOutHandle handle) override;
    MidiResult reset(MidiOutHandle handle) override;
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;

  private:
    struct Open {
        MidiOutDriver* backend;
        MidiOutHandle handle;
    };
    /// The backend and its own id for a composite id, from the counts of the last listing.
    std::pair<MidiOutDriver*, std::uint32_t> locate(std::uint32_t deviceId);
    Open* find(MidiOutHandle handle);

    std::vector<std::unique_ptr<MidiOutDriver>> m_backends;
    std::vector<std::uint32_t> m_counts;
    std::map<MidiOutHandle, Open> m_open;
    MidiOutHandle m_nextHandle = 1;
};

}  // namespace tonvel
