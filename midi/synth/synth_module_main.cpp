// The synthesizer's module: its one entry, which the program looks up when the built-in
// synthesizer first opens.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <cstdio>
#include <type_traits>

#include "midi/synth/engine_backend.h"
#include "midi/synth/synth_module.h"

extern "C" __attribute__((visibility("default"))) tonvel::MidiBackend* tonvel_synth_module_v2(
    const tonvel::synth::SynthConfig& config) {
    int major = 0;
    int minor = 0;
    int micro = 0;
    fluid_version(&major, &minor, &micro);
    if (!tonvel::synth::engineVersionSupported(major, minor, micro)) {
        std::fprintf(stderr,
                     "tonvel: FluidSynth %d.%d.%d is not supported by the built-in synthesizer "
                     "(it needs 2.2 or a later 2.x)\n",
                     major, minor, micro);
        return nullptr;
    }
    // The module carries the engine's effects plugin too.
    tonvel::synth::SynthConfig ours = config;
    Dl_info self{};
    if (ours.effectsPlugin.empty() &&
        dladdr(reinterpret_cast<void*>(&tonvel_synth_module_v2), &self) != 0) {
        ours.effectsPlugin = self.dli_fname;
    }
    return tonvel::synth::makeEngineBackend(ours).release();
}

// The entry's type is the one the program calls it by.
static_assert(std::is_same_v<decltype(&tonvel_synth_module_v2), tonvel::synth::SynthModuleEntry>);
