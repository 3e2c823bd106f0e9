#pragma once

#include <map>
#include <memory>
#include <string>

#include "midi/backend.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// The built-in synthesizer as one MIDI output port, listed while a SoundFont is found. Its
/// engine is a module of its own (tonvel-synth.so, linked with FluidSynth), loaded at the first
/// open and kept: a run on another device never loads the engine nor what it brings. An engine
/// that cannot be loaded, or is of a version the module does not support, makes the open fail
/// as a missing output (the driver's NODRIVER) and one line on stderr. nullptr where no SoundFont
/// is found.
std::unique_ptr<MidiBackend> makeSynthBackend(const SynthConfig& config);
/// The same from the settings file's section "synth".
std::unique_ptr<MidiBackend> makeSynthBackend(const std::map<std::string, std::string>& section);

/// The backend as the driver makes it, from the settings file's section "synth".
std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& config);

/// Where the module is looked for, in order: $TONVEL_SYNTH_MODULE when it is set, beside the
/// program, then in the program's library folder.
std::vector<std::string> synthModulePlaces();

}  // namespace tonvel::synth
