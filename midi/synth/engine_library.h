#pragma once

namespace tonvel::synth {

/// Loads the synthesizer engine's library (FluidSynth) at the first call; whether it could be.
/// The program loads it only when the built-in synthesizer opens: the library and the dozens
/// it brings (sound servers, codecs, SDL) would otherwise sit in every run's memory, and cost
/// every start, for a device that may never be chosen.
bool engineAvailable();

}  // namespace tonvel::synth
