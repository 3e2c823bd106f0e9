#pragma once

#include "midi/backend.h"
#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// The one symbol the synthesizer's module exports: it makes the engine's backend for a
/// configuration, or returns nullptr (having said why on stderr) when the engine cannot serve.
/// The caller owns what it returns. The name carries the interface's version, so a module of
/// another build of the program is not taken for this one's.
inline constexpr const char* SYNTH_MODULE_ENTRY = "tonvel_synth_module_v2";
using SynthModuleEntry = MidiBackend* (*)(const SynthConfig& config);

/// The module's file name, beside the program or in its library folder.
inline constexpr const char* SYNTH_MODULE_FILE = "tonvel-synth.so";

/// The engine versions the module is built for: 2.2 and later within major version 2.
bool engineVersionSupported(int major, int minor, int micro);

}  // namespace tonvel::synth
