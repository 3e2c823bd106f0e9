#pragma once

#include <memory>

#include "midi/backend.h"

namespace tonvel::jack {

/// The JACK backend (PipeWire's JACK interface too): every MIDI input port of another client of
/// a running server is a device, "client:port". It never starts a server; with none it lists
/// nothing.
std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& config = {});

}  // namespace tonvel::jack
