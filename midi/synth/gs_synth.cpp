#include "midi/synth/gs_synth.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "midi/gs/gs_data_set.h"
#include "midi/midi_bytes.h"
#include "midi/synth/gs_effects_plugin.h"

namespace tonvel::synth {

namespace {

constexpr int CHANNELS = 16;
constexpr int GS_REVERB_SEND = 40;
constexpr int CC_REVERB_SEND = 91;
constexpr int CC_CHORUS_SEND = 93;
constexpr int CC_DELAY_SEND = 94;
// Tuning programs of the engine's tuning bank, one per channel.
constexpr int TUNING_BANK = 0;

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

}  // namespace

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

GsSynth::GsSynth(const SynthConfig& config, SoundFontLoad load) {
    m_settings = new_fluid_settings();
    if (m_settings == nullptr) {
        return;
    }
    applyEngineSettings(m_settings, config.settings);
    if (!startWithEffectsPath(config.effectsPlugin)) {
        m_synth = new_fluid_synth(m_settings);
    }
    if (m_synth == nullptr) {
        return;
    }
    addSoundControllers();
    m_soundFont = findSoundFont(config);
    if (m_soundFont.empty()) {
        std::fputs("tonvel: no SoundFont found for the built-in synthesizer\n", stderr);
        return;
    }
    if (load == SoundFontLoad::Now) {
        loadSoundFont();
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

bool GsSynth::startWithEffectsPath(const std::string& plugin) {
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

bool GsSynth::canLoad() const {
    return m_synth != nullptr && !m_soundFont.empty() && fluid_is_soundfont(m_soundFont.c_str());
}

bool GsSynth::loadSoundFont() {
    if (m_synth == nullptr || m_soundFont.empty() || m_soundFontId >= 0) {
        return ready();
    }
    // The reset that follows gives the channels their programs.
    m_soundFontId = fluid_synth_sfload(m_synth, m_soundFont.c_str(), 0);
    if (m_soundFontId < 0) {
        return false;
    }
    // A module starts in its GS state.
    gsReset();
    return true;
}

GsSynth::~GsSynth() {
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

void GsSynth::addSoundControllers() {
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

void GsSynth::shortMessage(std::uint32_t word) {
    if (m_synth == nullptr) {
        return;
    }
    followSampleRate();
    if (m_trimDue) {
        releaseFreedMemory();
    }
    const ShortMessageBytes message = unpackShortMessage(word);
    if (message.size == 0) {
        return;
    }
    const int status = message.bytes[0];
    const int channel = status & 0x0F;
    const int d1 = message.bytes[1];
    const int d2 = message.bytes[2];
    switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(m_synth, channel, d1);
            break;
        case 0x90:
            if (d2 == 0) {
                fluid_synth_noteoff(m_synth, channel, d1);
            } else {
                selectProgram(channel);
                fluid_synth_noteon(m_synth, channel, d1, d2);
                sendsFromControllersOnly(channel, d1);
            }
            break;
        case 0xA0:
            fluid_synth_key_pressure(m_synth, channel, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(m_synth, channel, d1, d2);
            if (d1 == CC_DELAY_SEND && m_effectsPath) {
                m_effectsPath->setDelaySend(channel, d2);
            }
            break;
        case 0xC0:
            m_program[static_cast<std::size_t>(channel)] = d1;
            if ((m_selected & (1u << channel)) != 0) {
                fluid_synth_program_change(m_synth, channel, d1);
                releaseFreedMemory();
            }
            break;
        case 0xD0:
            fluid_synth_channel_pressure(m_synth, channel, d1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7));
            break;
        default:
            if (status == 0xFF) {
                gsReset();
            }
            break;
    }
}

void GsSynth::systemExclusive(std::span<const std::uint8_t> message) {
    followSampleRate();
    if (m_synth == nullptr || message.size() < 2 || message.front() != SYSEX_START ||
        message.back() != SYSEX_END) {
        return;
    }
    if (message.size() >= 5 && message[1] == 0x41 && message[3] == 0x42 && message[4] == 0x12) {
        // Roland GS data set: ours to interpret, whole or not at all.
        if (const auto write = parseGsDataSet(message)) {
            applyGsWrite(*write);
        }
        return;
    }
    for (std::size_t i = 1; i + 1 < message.size(); ++i) {
        if (message[i] > 0x7F) {
            return;
        }
    }
    // The engine knows no master tuning, and its own reading of the octave tuning drops the
    // fractions of a cent the two-byte form carries: both are ours.
    if (const auto cents = masterFineTuningCents(message)) {
        applyMasterTune(*cents);
        return;
    }
    if (const auto tuning = octaveTuning(message)) {
        for (int channel = 0; channel < CHANNELS; ++channel) {
            if ((tuning->channels & (1u << channel)) != 0) {
                m_tuning[static_cast<std::size_t>(channel)] = tuning->cents;
                applyScaleTuning(channel);
            }
        }
        return;
    }
    fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(message.data() + 1),
                      static_cast<int>(message.size() - 2), nullptr, nullptr, nullptr, 0);
}

void GsSynth::allNotesOff() {
    if (m_synth != nullptr) {
        fluid_synth_all_notes_off(m_synth, -1);
    }
}

bool GsSynth::attachEffectsPath() {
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

void GsSynth::followSampleRate() {
    // A change of the engine's rate (JACK's driver makes one at a server of another rate, as it
    // renders first) resets its LADSPA host, which lets go of every effect: the path would be
    // gone, and with it the mix of every part but the first. The next message brings it back
    // (one off the audio thread: the host is not to be changed while it runs).
    if (m_onAudioThread || !m_effectsPath || !m_effectsPath->takeDetached() ||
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

void GsSynth::render(float* left, float* right, int frames) {
    fluid_synth_write_float(m_synth, frames, left, 0, 1, right, 0, 1);
}

void GsSynth::applyGsWrite(const GsWrite& write) {
    if (write.address == GS_RESET_ADDRESS) {
        if (write.data.size() == 1 && write.data[0] == 0x00) {
            gsReset();
        }
        return;
    }
    bool effectsChanged = false;
    bool masterTuned = false;
    std::uint32_t touchedParts = 0;
    for (std::size_t i = 0; i < write.data.size(); ++i) {
        const std::uint32_t address = write.address + static_cast<std::uint32_t>(i);
        const std::uint8_t value = write.data[i];
        const int block = static_cast<int>((address >> 8) & 0xFF) - 0x10;
        const int offset = static_cast<int>(address & 0xFF);
        if ((address >> 16) == 0x40 && block >= 0 && block <= 0x0F && offset >= 0x40 &&
            offset <= 0x4B) {
            const int channel = channelOfPartBlock(block);
            m_tuning[static_cast<std::size_t>(channel)][static_cast<std::size_t>(offset - 0x40)] =
                value - 64;
            touchedParts |= 1u << channel;
        } else if (applyEffectByte(m_effects, address, value)) {
            effectsChanged = true;
        } else if (m_masterTune.write(address, value)) {
            masterTuned = true;
        }
    }
    for (int channel = 0; channel < CHANNELS; ++channel) {
        if ((touchedParts & (1u << channel)) != 0) {
            applyScaleTuning(channel);
        }
    }
    if (masterTuned) {
        applyMasterTune(m_masterTune.cents());
    }
    if (effectsChanged) {
        applyEffects();
    }
}

namespace {
// The engine turns a pitch into a frequency through a table of whole cents and rounds down on
// the way (FluidSynth 2.3): half a cent more makes that the nearest cent. Whole cents, as GS
// sends them, stay exactly what they are.
constexpr double ENGINE_CENT_ROUNDING = 0.5;
}  // namespace

void GsSynth::applyScaleTuning(int channel) {
    const auto& cents = m_tuning[static_cast<std::size_t>(channel)];
    double pitch[12];
    for (int i = 0; i < 12; ++i) {
        pitch[i] = cents[static_cast<std::size_t>(i)] + ENGINE_CENT_ROUNDING;
    }
    fluid_synth_activate_octave_tuning(m_synth, TUNING_BANK, channel, "GS scale tuning", pitch, 1);
    fluid_synth_activate_tuning(m_synth, channel, TUNING_BANK, channel, 1);
}

namespace {
// A voice's effect send is its SoundFont's own plus the controller's (the engine's default
// modulators of controllers 91 and 93). On a GS module the controller is the whole send, so
// that at 0 nothing of the part reaches the effect. Every channel holds the send down by the
// whole range, so that a voice starts with none; the voices of a note-on then get the range
// back in place of the SoundFont's value. Should the sound output render a voice before that
// (a few milliseconds at most), it has no send rather than the SoundFont's.
constexpr float SEND_RANGE = 1000.0F;
constexpr std::array<int, 2> SENDS{GEN_REVERBSEND, GEN_CHORUSSEND};
}  // namespace

void GsSynth::holdSendsDown() {
    for (int channel = 0; channel < CHANNELS; ++channel) {
        for (const int send : SENDS) {
            fluid_synth_set_gen(m_synth, channel, send, -SEND_RANGE);
        }
    }
}

void GsSynth::sendsFromControllersOnly(int channel, int key) {
    const auto polyphony = static_cast<std::size_t>(fluid_synth_get_polyphony(m_synth));
    if (m_voices.size() < polyphony + 1) {
        m_voices.resize(polyphony + 1);
        m_voicesOfKey.reserve(polyphony);
    }
    fluid_synth_get_voicelist(m_synth, m_voices.data(), static_cast<int>(m_voices.size()), -1);
    // The note-on's voices share the newest id of the channel's voices on that key.
    std::vector<fluid_voice_t*>& ofKey = m_voicesOfKey;
    ofKey.clear();
    unsigned int newest = 0;
    for (fluid_voice_t* voice : m_voices) {
        if (voice == nullptr) {
            break;
        }
        if (fluid_voice_get_channel(voice) == channel && fluid_voice_get_key(voice) == key) {
            ofKey.push_back(voice);
            newest = std::max(newest, fluid_voice_get_id(voice));
        }
    }
    for (fluid_voice_t* voice : ofKey) {
        if (fluid_voice_get_id(voice) == newest) {
            for (const int send : SENDS) {
                fluid_voice_gen_set(voice, send, SEND_RANGE);
                fluid_voice_update_param(voice, send);
            }
        }
    }
    // A voice's new parameters reach the sound output when a call into the engine ends, as
    // they do for a SoundFont's own note-on: this call ends one.
    fluid_synth_get_polyphony(m_synth);
}

void GsSynth::applyEffects() {
    const ReverbSettings reverb = reverbSettings(m_effects);
    fluid_synth_set_reverb_group_roomsize(m_synth, -1, reverb.roomSize);
    fluid_synth_set_reverb_group_damp(m_synth, -1, reverb.damping);
    fluid_synth_set_reverb_group_width(m_synth, -1, reverb.width);
    fluid_synth_set_reverb_group_level(m_synth, -1, reverb.level);
    // The characters that are delays are the effects path's.
    const bool engineReverb = !m_effectsPath || GsEffectsPath::engineReverbRuns(m_effects);
    fluid_synth_reverb_on(m_synth, -1, reverb.level > 0.0 && engineReverb ? 1 : 0);

    const ChorusSettings chorus = chorusSettings(m_effects);
    fluid_synth_set_chorus_group_nr(m_synth, -1, chorus.voices);
    fluid_synth_set_chorus_group_level(m_synth, -1, chorus.level);
    fluid_synth_set_chorus_group_speed(m_synth, -1, chorus.speedHz);
    fluid_synth_set_chorus_group_depth(m_synth, -1, chorus.depthMs);
    fluid_synth_chorus_on(m_synth, -1, chorus.level > 0.0 ? 1 : 0);

    if (m_effectsPath) {
        m_effectsPath->setEffects(m_effects);
    }
}

void GsSynth::applyMasterTune(double cents) {
    // Every channel's fine tune, on the notes that sound and those to come.
    for (int channel = 0; channel < CHANNELS; ++channel) {
        fluid_synth_set_gen(m_synth, channel, GEN_FINETUNE, static_cast<float>(cents));
    }
}

void GsSynth::releaseFreedMemory() {
    // Samples a channel let go of leave holes in the heap that the allocator keeps for itself:
    // the system gets them back here, where programs change, off the audio thread.
    if (m_onAudioThread) {
        m_trimDue = true;
        return;
    }
    m_trimDue = false;
    malloc_trim(0);
}

void GsSynth::selectProgram(int channel) {
    if ((m_selected & (1u << channel)) == 0) {
        m_selected |= 1u << channel;
        fluid_synth_program_change(m_synth, channel, m_program[static_cast<std::size_t>(channel)]);
    }
}

void GsSynth::gsReset() {
    // The engine loads a preset's samples when a channel takes it (with dynamic sample loading)
    // and lets them go when none has it. Channel 1 plays at once, as the keyboard plays it; the
    // others take their programs at their first note, so that a drum kit nobody plays holds no
    // memory. (The engine's reset gives every channel its first program for a moment: what the
    // others let go of goes back to the system at the end.)
    fluid_synth_system_reset(m_synth);
    m_program = {};
    m_selected = 1u;
    for (int channel = 1; channel < CHANNELS; ++channel) {
        fluid_synth_unset_program(m_synth, channel);
    }
    m_effects = GsEffects{};
    m_tuning = {};
    m_masterTune = GsMasterTune{};
    applyMasterTune(0.0);
    holdSendsDown();
    for (int channel = 0; channel < CHANNELS; ++channel) {
        fluid_synth_deactivate_tuning(m_synth, channel, 1);
        fluid_synth_cc(m_synth, channel, CC_REVERB_SEND, GS_REVERB_SEND);
        fluid_synth_cc(m_synth, channel, CC_CHORUS_SEND, 0);
        fluid_synth_cc(m_synth, channel, CC_DELAY_SEND, 0);
        if (m_effectsPath) {
            m_effectsPath->setDelaySend(channel, 0);
        }
    }
    applyEffects();
    releaseFreedMemory();
}

}  // namespace tonvel::synth
