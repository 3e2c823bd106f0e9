#pragma once

#include <cstddef>

#include "midi/synth/gs_effects_path.h"

namespace tonvel::synth {

/// The engine runs a GsEffectsPath inside its own mixer, between the voices and its reverb and
/// chorus, through its LADSPA host: the module carries a LADSPA plugin of that one label, and a
/// synthesizer hands its path to the plugin's next instance through the module's attach entry.
inline constexpr const char* EFFECTS_PLUGIN_LABEL = "tonvel-gs-effects";
inline constexpr const char* EFFECTS_PLUGIN_ATTACH = "tonvel_gs_effects_attach";

/// What an instance of the plugin runs.
struct EffectsPluginHook {
    void (*run)(void* path, const EffectsBuffers& buffers, std::size_t frames);
    /// The rate the instance is made for, before it runs.
    void (*rate)(void* path, double sampleRate);
    /// The host let go of the instance (the engine's rate changed, or the engine ends).
    void (*detached)(void* path);
    void* path;
};

/// The attach entry: the next instance made on this thread runs hook (copied); nullptr forgets it.
using EffectsPluginAttach = void (*)(const EffectsPluginHook* hook);

/// The plugin's ports, in their order: each group's input, then its output, left and right, then
/// the reverb and chorus send buses in and out.
enum EffectsPluginPort : unsigned long {
    PORT_IN_LEFT = 0,
    PORT_IN_RIGHT = PORT_IN_LEFT + EffectsBuffers::GROUPS,
    PORT_OUT_LEFT = PORT_IN_RIGHT + EffectsBuffers::GROUPS,
    PORT_OUT_RIGHT = PORT_OUT_LEFT + EffectsBuffers::GROUPS,
    PORT_REVERB_IN = PORT_OUT_RIGHT + EffectsBuffers::GROUPS,
    PORT_REVERB_OUT,
    PORT_CHORUS_IN,
    PORT_CHORUS_OUT,
    PORT_COUNT,
};

}  // namespace tonvel::synth
