#pragma once

#include <array>
#include <memory>

#include "midi/backend.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// Audio output tried in this order when the settings name none. JACK comes last and never
/// starts a server of its own.
inline constexpr std::array<const char*, 3> AUDIO_DRIVERS{"pulseaudio", "alsa", "jack"};

/// The engine's side of the built-in synthesizer: one port whose open starts the sound output
/// and (at the first open) reads the SoundFont while the caller goes on.
std::unique_ptr<MidiBackend> makeEngineBackend(const SynthConfig& config);

}  // namespace tonvel::synth
