#pragma once

#include <functional>

#include "midi/backend.h"
#include "midi/midi_out_driver.h"
#include "midi/waits.h"

namespace tonvel {

/// Between the program and the system's MIDI devices and its waits, what makes an end asked for
/// (a quit signal) come at once: from then on no device, output or input, is opened and no wait
/// is waited, so that a start-up still under way runs through its remaining steps without delay.
/// The devices are still listed (the settings keep the device chosen), and what is open is still
/// sent to and closed: held notes end as at every close.
class QuitGate final : public ForwardingMidiDriver, public MidiInputPorts, public Waits {
  public:
    /// `quitting` tells whether the end was asked for; it may be asked from any thread.
    QuitGate(MidiOutDriver& driver, MidiInputPorts& inputs, Waits& waits,
             std::function<bool()> quitting)
        : ForwardingMidiDriver(driver),
          m_inputs(inputs),
          m_waits(waits),
          m_quitting(std::move(quitting)) {}

    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override;
    std::vector<std::string> listInputs() override { return m_inputs.listInputs(); }
    std::unique_ptr<MidiInputConnection> openInput(std::size_t input, MidiInputSink& sink) override;
    void wait(std::chrono::milliseconds duration) override;

  private:
    MidiInputPorts& m_inputs;
    Waits& m_waits;
    std::function<bool()> m_quitting;
};

}  // namespace tonvel
