#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "midi/midi_out_driver.h"

namespace tonvel {

/// One open connection to a port of a backend. Closing it is destroying it.
class MidiConnection {
  public:
    virtual ~MidiConnection() = default;
    /// Sends one whole message at once: a channel message of one to three bytes, or a system-
    /// exclusive message F0 ... F7. Failures as the driver interface names them.
    virtual MidiResult send(std::span<const std::uint8_t> message) = 0;
};

/// One kind of MIDI output of the system (the built-in synthesizer, the ALSA sequencer, JACK):
/// a list of ports and a way to open one. Everything else of the driver interface (handles,
/// prepared headers, the reset sweep) is done once above the backends.
class MidiBackend {
  public:
    virtual ~MidiBackend() = default;
    /// The ports present now, by name, in an order that stays the same while they do.
    virtual std::vector<std::string> listPorts() = 0;
    /// Opens a port of the last listing; nullptr, and the reason in `result`, when it cannot.
    virtual std::unique_ptr<MidiConnection> open(std::size_t port, MidiResult& result) = 0;
};

}  // namespace tonvel
