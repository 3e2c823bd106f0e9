#pragma once

#include <memory>

#include "midi/backend.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// The engine's side of the built-in synthesizer: one port whose open starts the sound output
/// and (at the first open) reads the SoundFont while the caller goes on.
std::unique_ptr<MidiBackend> makeEngineBackend(const SynthConfig& config);

}  // namespace tonvel::synth
