// The module's LADSPA plugin: the engine's LADSPA host runs it on the engine's audio thread
// with its mixer's buffers, and it runs the effects path a synthesizer attached to it.
#include "midi/synth/gs_effects_plugin.h"

#include <ladspa.h>

#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace tonvel::synth {
namespace {

thread_local const EffectsPluginHook* t_next = nullptr;

struct Instance {
    EffectsPluginHook hook{};
    std::array<LADSPA_Data*, PORT_COUNT> ports{};
};

LADSPA_Handle instantiate(const LADSPA_Descriptor* /*descriptor*/, unsigned long rate) {
    if (t_next == nullptr) {
        return nullptr;  // made by another host: there is no path to run
    }
    t_next->rate(t_next->path, static_cast<double>(rate));
    return new Instance{*t_next, {}};
}

void connect(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
    if (port < PORT_COUNT) {
        static_cast<Instance*>(handle)->ports[port] = data;
    }
}

// The host may give an output its own buffer or the input's: the path works in place.
float* inPlace(const LADSPA_Data* in, LADSPA_Data* out, unsigned long frames) {
    if (in != out) {
        std::memcpy(out, in, frames * sizeof(LADSPA_Data));
    }
    return out;
}

void run(LADSPA_Handle handle, unsigned long frames) {
    auto* instance = static_cast<Instance*>(handle);
    auto& p = instance->ports;
    EffectsBuffers buffers;
    for (std::size_t g = 0; g < EffectsBuffers::GROUPS; ++g) {
        buffers.left[g] = inPlace(p[PORT_IN_LEFT + g], p[PORT_OUT_LEFT + g], frames);
        buffers.right[g] = inPlace(p[PORT_IN_RIGHT + g], p[PORT_OUT_RIGHT + g], frames);
    }
    buffers.reverbSend = inPlace(p[PORT_REVERB_IN], p[PORT_REVERB_OUT], frames);
    buffers.chorusSend = inPlace(p[PORT_CHORUS_IN], p[PORT_CHORUS_OUT], frames);
    instance->hook.run(instance->hook.path, buffers, frames);
}

void cleanup(LADSPA_Handle handle) {
    auto* instance = static_cast<Instance*>(handle);
    instance->hook.detached(instance->hook.path);
    delete instance;
}

struct Descriptor {
    std::array<LADSPA_PortDescriptor, PORT_COUNT> kinds{};
    std::array<std::string, PORT_COUNT> names;
    std::array<const char*, PORT_COUNT> namePointers{};
    std::array<LADSPA_PortRangeHint, PORT_COUNT> hints{};
    LADSPA_Descriptor descriptor{};

    Descriptor() {
        for (std::size_t g = 0; g < EffectsBuffers::GROUPS; ++g) {
            const std::string n = std::to_string(g + 1);
            set(PORT_IN_LEFT + g, LADSPA_PORT_INPUT, "In L" + n);
            set(PORT_IN_RIGHT + g, LADSPA_PORT_INPUT, "In R" + n);
            set(PORT_OUT_LEFT + g, LADSPA_PORT_OUTPUT, "Out L" + n);
            set(PORT_OUT_RIGHT + g, LADSPA_PORT_OUTPUT, "Out R" + n);
        }
        set(PORT_REVERB_IN, LADSPA_PORT_INPUT, "Reverb In");
        set(PORT_REVERB_OUT, LADSPA_PORT_OUTPUT, "Reverb Out");
        set(PORT_CHORUS_IN, LADSPA_PORT_INPUT, "Chorus In");
        set(PORT_CHORUS_OUT, LADSPA_PORT_OUTPUT, "Chorus Out");
        descriptor.UniqueID = 0;  // a private plugin, not in the public registry of IDs
        descriptor.Label = EFFECTS_PLUGIN_LABEL;
        descriptor.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
        descriptor.Name = "Tonvel GS effects";
        descriptor.Maker = "Tonvel";
        descriptor.Copyright = "Tonvel";
        descriptor.PortCount = PORT_COUNT;
        descriptor.PortDescriptors = kinds.data();
        descriptor.PortNames = namePointers.data();
        descriptor.PortRangeHints = hints.data();
        descriptor.instantiate = instantiate;
        descriptor.connect_port = connect;
        descriptor.run = run;
        descriptor.cleanup = cleanup;
    }

    void set(std::size_t port, LADSPA_PortDescriptor direction, std::string name) {
        kinds[port] = direction | LADSPA_PORT_AUDIO;
        names[port] = std::move(name);
        namePointers[port] = names[port].c_str();
    }
};

}  // namespace
}  // namespace tonvel::synth

extern "C" __attribute__((visibility("default"))) void tonvel_gs_effects_attach(
    const tonvel::synth::EffectsPluginHook* hook) {
    tonvel::synth::t_next = hook;
}

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
    static const tonvel::synth::Descriptor plugin;
    return index == 0 ? &plugin.descriptor : nullptr;
}

// The entry's type is the one the synthesizer calls it by.
static_assert(
    std::is_same_v<decltype(&tonvel_gs_effects_attach), tonvel::synth::EffectsPluginAttach>);
