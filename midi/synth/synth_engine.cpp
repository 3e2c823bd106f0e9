#include "midi/synth/synth_engine.h"

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "midi/synth/gs_effects_plugin.h"

namespace tonvel::synth {

namespace {

/// One sound controller and the engine parameter it moves, around 64, at most by amount.
struct SoundController {
    int controller;
    int generator;
    double amount;
    bool onlyAbove64;  // below 64 the parameter stays as the preset has it
};

// At 0 and 127 these stay musical: the cutoff moves four octaves either way, the envelope
// times (in timecents) a factor of eight, the vibrato rate two octaves; vibrato depth only
// grows, up to 60 cents, since a preset without vibrato has none to take away.
constexpr std::array<SoundController, 8> SOUND_CONTROLLERS{{
    {71, GEN_FILTERQ, 180.0, false},         // resonance, centibels
    {72, GEN_VOLENVRELEASE, 3600.0, false},  // release time
    {73, GEN_VOLENVATTACK, 3600.0, false},   // attack time
    {74, GEN_FILTERFC, 4800.0, false},       // cutoff, cents
    {75, GEN_VOLENVDECAY, 3600.0, false},    // decay time
    {76, GEN_VIBLFOFREQ, 2400.0, false},     // vibrato rate, cents
    {77, GEN_VIBLFOTOPITCH, 60.0, true},     // vibrato depth, cents
    {78, GEN_VIBLFODELAY, 6000.0, false},    // vibrato delay, timecents
}};

// The engine's audio thread, as it last said (see SynthEngine::onAudioThread()).
std::atomic<pthread_t> g_audioThread{};

void logOffTheAudioThread(int level, const char* message, void* data) {
    if (pthread_equal(pthread_self(), g_audioThread.load(std::memory_order_relaxed)) == 0) {
        fluid_default_log_function(level, message, data);
    }
}

}  // namespace

void SynthEngine::onAudioThread() {
    g_audioThread.store(pthread_self(), std::memory_order_relaxed);
}

void applyEngineSettings(fluid_settings_t* settings,
                         const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        bool ok = false;
        switch (fluid_settings_get_type(settings, name.c_str())) {
            case FLUID_NUM_TYPE: {
                char* end = nullptr;
                const double number = std::strtod(value.c_str(), &end);
                ok = end != value.c_str() && *end == '\0' &&
                     fluid_settings_setnum(settings, name.c_str(), number) == FLUID_OK;
                break;
            }
            case FLUID_INT_TYPE: {
                char* end = nullptr;
                const long number = std::strtol(value.c_str(), &end, 10);
                ok = end != value.c_str() && *end == '\0' &&
                     fluid_settings_setint(settings, name.c_str(), static_cast<int>(number)) ==
                         FLUID_OK;
                break;
            }
            case FLUID_STR_TYPE:
                ok = fluid_settings_setstr(settings, name.c_str(), value.c_str()) == FLUID_OK;
                break;
            default:
                break;
        }
        if (!ok) {
            std::fprintf(stderr, "tonvel: synthesizer setting %s=%s was not taken\n", name.c_str(),
                         value.c_str());
        }
    }
}

SynthEngine::SynthEngine(const SynthConfig& config) {
    m_settings = new_fluid_settings();
    if (m_settings == nullptr) {
        return;
    }
    applyEngineSettings(m_settings, config.settings);
    // A GS module reads bank selects as GS does (the engine's default): the programs the module
    // loads ahead of their time are the ones the engine then gives the channels.
    if (fluid_settings_str_equal(m_settings, "synth.midi-bank-select", "gs") == 0) {
        std::fputs("tonvel: the built-in synthesizer reads bank selects as a GS module does\n",
                   stderr);
        fluid_settings_setstr(m_settings, "synth.midi-bank-select", "gs");
    }
    if (!startWithEffectsPath(config.effectsPlugin)) {
        m_synth = new_fluid_synth(m_settings);
    }
    if (m_synth == nullptr) {
        return;
    }
    // The engine writes what it has to say where it is (a preset it substitutes for one the
    // SoundFont lacks, as a channel takes it): nothing is written on the audio thread.
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    for (const int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO}) {
        fluid_set_log_function(level, logOffTheAudioThread, nullptr);
    }
    addSoundControllers();
    m_soundFont = findSoundFont(config);
    if (m_soundFont.empty()) {
        std::fputs("tonvel: no SoundFont found for the built-in synthesizer\n", stderr);
    }
}

namespace {

void runEffectsPath(void* path, const EffectsBuffers& buffers, std::size_t frames) {
    static_cast<GsEffectsPath*>(path)->run(buffers, frames);
}

void rateOfEffectsPath(void* path, double rate) {
    static_cast<GsEffectsPath*>(path)->setSampleRate(rate);
}

void effectsPathDetached(void* path) {
    static_cast<GsEffectsPath*>(path)->detached();
}

std::string groupPort(const char* side, std::size_t group) {
    return std::string("Main:") + side + std::to_string(group + 1);
}

}  // namespace

bool SynthEngine::startWithEffectsPath(const std::string& plugin) {
    if (plugin.empty()) {
        return false;
    }
    m_effectsPlugin = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto attach =
        m_effectsPlugin == nullptr
            ? nullptr
            : reinterpret_cast<EffectsPluginAttach>(dlsym(m_effectsPlugin, EFFECTS_PLUGIN_ATTACH));
    if (attach == nullptr) {
        // glibc keeps dlerror's text per thread.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        const char* why = dlerror();
        std::fprintf(stderr, "tonvel: the built-in synthesizer's delay is not heard: %s\n", why);
        return false;
    }
    // Each channel renders into a group of its own, which the path mixes.
    fluid_settings_setint(m_settings, "synth.ladspa.active", 1);
    fluid_settings_setint(m_settings, "synth.audio-groups", EffectsBuffers::GROUPS);
    m_synth = new_fluid_synth(m_settings);
    bool started = false;
    if (m_synth != nullptr && fluid_synth_get_ladspa_fx(m_synth) != nullptr) {
        double rate = 0.0;
        fluid_settings_getnum(m_settings, "synth.sample-rate", &rate);
        m_effectsPath = std::make_unique<GsEffectsPath>(rate);
        m_attachEffects = attach;
        m_effectsPluginPath = plugin;
        started = attachEffectsPath();
    }
    if (!started) {
        std::fputs(
            "tonvel: the built-in synthesizer's delay is not heard: its plugin did not "
            "start\n",
            stderr);
        if (m_synth != nullptr) {
            delete_fluid_synth(m_synth);
            m_synth = nullptr;
        }
        m_effectsPath.reset();
        fluid_settings_setint(m_settings, "synth.ladspa.active", 0);
        fluid_settings_setint(m_settings, "synth.audio-groups", 1);
    }
    return started;
}

bool SynthEngine::canLoad() const {
    return m_synth != nullptr && !m_soundFont.empty() && fluid_is_soundfont(m_soundFont.c_str());
}

bool SynthEngine::loadSoundFont() {
    if (m_synth == nullptr || m_soundFont.empty() || m_soundFontId >= 0) {
        return ready();
    }
    m_soundFontId = fluid_synth_sfload(m_synth, m_soundFont.c_str(), 0);
    return ready();
}

SynthEngine::~SynthEngine() {
    if (m_synth != nullptr) {
        delete_fluid_synth(m_synth);
    }
    if (m_settings != nullptr) {
        delete_fluid_settings(m_settings);
    }
    if (m_effectsPlugin != nullptr) {
        dlclose(m_effectsPlugin);
    }
}

void SynthEngine::addSoundControllers() {
    for (const SoundController& sc : SOUND_CONTROLLERS) {
        fluid_mod_t* mod = new_fluid_mod();
        fluid_mod_set_source1(
            mod, sc.controller,
            FLUID_MOD_CC | FLUID_MOD_BIPOLAR | FLUID_MOD_LINEAR | FLUID_MOD_POSITIVE);
        if (sc.onlyAbove64) {
            // A switch that is 0 below 64 and 1 from 64 up gates the bipolar source.
            fluid_mod_set_source2(
                mod, sc.controller,
                FLUID_MOD_CC | FLUID_MOD_UNIPOLAR | FLUID_MOD_SWITCH | FLUID_MOD_POSITIVE);
        } else {
            fluid_mod_set_source2(mod, FLUID_MOD_NONE, FLUID_MOD_GC);
        }
        fluid_mod_set_dest(mod, sc.generator);
        fluid_mod_set_amount(mod, sc.amount);
        fluid_synth_add_default_mod(m_synth, mod, FLUID_SYNTH_OVERWRITE);
        delete_fluid_mod(mod);
    }
}

bool SynthEngine::attachEffectsPath() {
    fluid_ladspa_fx_t* host = fluid_synth_get_ladspa_fx(m_synth);
    // The plugin's instance tells the path the engine's rate as it is made.
    const EffectsPluginHook hook{runEffectsPath, rateOfEffectsPath, effectsPathDetached,
                                 m_effectsPath.get()};
    m_attachEffects(&hook);
    bool attached = fluid_ladspa_add_effect(host, "gs", m_effectsPluginPath.c_str(),
                                            EFFECTS_PLUGIN_LABEL) == FLUID_OK;
    m_attachEffects(nullptr);
    const auto link = [&](const std::string& port, const std::string& bus) {
        attached =
            attached && fluid_ladspa_effect_link(host, "gs", port.c_str(), bus.c_str()) == FLUID_OK;
    };
    for (std::size_t g = 0; g < EffectsBuffers::GROUPS; ++g) {
        for (const char* side : {"L", "R"}) {
            link(std::string("In ") + side + std::to_string(g + 1), groupPort(side, g));
            link(std::string("Out ") + side + std::to_string(g + 1), groupPort(side, g));
        }
    }
    link("Reverb In", "Reverb:Send");
    link("Reverb Out", "Reverb:Send");
    link("Chorus In", "Chorus:Send");
    link("Chorus Out", "Chorus:Send");
    return attached && fluid_ladspa_activate(host) == FLUID_OK;
}

void SynthEngine::followSampleRate() {
    // A change of the engine's rate (JACK's driver makes one at a server of another rate, as it
    // renders first) resets its LADSPA host, which lets go of every effect: the path would be
    // gone, and with it the mix of every part but the first. It is brought back off the audio
    // thread: the host is not to be changed while it runs.
    if (!m_effectsPath || !m_effectsPath->takeDetached() ||
        fluid_ladspa_is_active(fluid_synth_get_ladspa_fx(m_synth)) != 0) {
        return;
    }
    if (!attachEffectsPath()) {
        std::fputs(
            "tonvel: the built-in synthesizer's effects did not start again at the sound "
            "output's rate\n",
            stderr);
    }
}

void SynthEngine::render(float* left, float* right, int frames) {
    fluid_synth_write_float(m_synth, frames, left, 0, 1, right, 0, 1);
}

}  // namespace tonvel::synth
