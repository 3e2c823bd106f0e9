#include "midi/synth/engine_work.h"

#include <malloc.h>

#include <algorithm>

#include "midi/midi_bytes.h"
#include "midi/synth/gs_effects_path.h"

namespace tonvel::synth {

namespace {

constexpr int GS_REVERB_SEND = 40;
constexpr int CC_REVERB_SEND = 91;
constexpr int CC_CHORUS_SEND = 93;
constexpr int CC_DELAY_SEND = 94;

}  // namespace

EngineWork::EngineWork(fluid_synth_t* synth, GsEffectsPath* effectsPath, EngineReadiness& readiness,
                       EnginePlayer& player)
    : m_synth(synth), m_effectsPath(effectsPath), m_ready(readiness), m_player(player) {
    m_voices.resize(static_cast<std::size_t>(fluid_synth_get_polyphony(m_synth)) + 1);
}

void EngineWork::play(const EngineCommand& command) {
    switch (command.kind) {
        case CommandKind::Reset:
            reset();
            return;
        case CommandKind::EngineSysEx:
            fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(command.bytes.data() + 1),
                              static_cast<int>(command.bytes.size() - 2), nullptr, nullptr, nullptr,
                              0);
            return;
        case CommandKind::Channel:
            if (unpackShortMessage(command.word).bytes[0] == SYSTEM_RESET) {
                reset();
                return;
            }
            if (const int needed = m_player.programNeeded(command); needed >= 0) {
                want(needed);
            }
            break;
        default:
            break;
    }
    m_player.play(command);
}

int EngineWork::resolve(int key) const {
    // The preset the engine gives a channel for the program, as it falls back where the
    // SoundFont lacks it: a drum kit to the standard kit, an instrument to bank 0, then to the
    // first program.
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(m_synth, m_soundFont);
    if (sfont == nullptr) {
        return -1;
    }
    const auto find = [&](int bank, int program) {
        fluid_preset_t* preset = fluid_sfont_get_preset(sfont, bank, program);
        return preset == nullptr
                   ? -1
                   : programKey(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
    };
    const int bank = key / 128;
    const int program = key % 128;
    int found = find(bank, program);
    if (found < 0 && bank == DRUM_BANK) {
        found = find(DRUM_BANK, 0);
    } else if (found < 0) {
        found = find(0, program);
        found = found >= 0 ? found : find(0, 0);
    }
    return found;
}

bool EngineWork::pin(int key) {
    // Before the SoundFont is in there is nothing to load: a channel takes no program then.
    if (m_soundFont < 0 || key < 0 || key >= PROGRAM_KEYS ||
        m_ready.pinned[static_cast<std::size_t>(key)] != 0) {
        return false;
    }
    const int preset = resolve(key);
    bool loaded = false;
    if (preset >= 0 && std::none_of(m_pinned.begin(), m_pinned.end(),
                                    [&](const Pinned& p) { return p.preset == preset; })) {
        fluid_synth_pin_preset(m_synth, m_soundFont, preset / 128, preset % 128);
        m_pinned.push_back({preset, Clock::now()});
        loaded = true;
    }
    // Without a preset at all the channel takes none and sounds nothing: nothing to load.
    m_ready.resolved[static_cast<std::size_t>(key)] =
        static_cast<std::uint16_t>(std::max(preset, 0));
    m_ready.pinned[static_cast<std::size_t>(key)] = 1;
    return loaded;
}

void EngineWork::want(int key) {
    if (key < 0 || key >= PROGRAM_KEYS) {
        return;
    }
    pin(key);
    if (m_ready.pinned[static_cast<std::size_t>(key)] == 0) {
        return;
    }
    const int preset = m_ready.resolved[static_cast<std::size_t>(key)];
    for (Pinned& pinned : m_pinned) {
        if (pinned.preset == preset) {
            pinned.wanted = Clock::now();
        }
    }
}

void EngineWork::keepForFile(std::span<const int> keys) {
    m_forFile.clear();
    for (const int key : keys) {
        pin(key);
        if (key >= 0 && key < PROGRAM_KEYS) {
            m_forFile.push_back(m_ready.resolved[static_cast<std::size_t>(key)]);
        }
    }
}

void EngineWork::makeTuning(const TuningToMake& tuning) {
    // Made aside in the channel's next slot: no channel sounds with it yet, and the table keeps
    // the one it replaces until it is freed here.
    fluid_synth_activate_octave_tuning(m_synth, tuning.slot, tuning.channel, "GS scale tuning",
                                       tuning.cents.data(), 0);
    m_ready.tuningMade[tuning.channel][tuning.slot].store(tuning.generation,
                                                          std::memory_order_release);
}

bool EngineWork::inUse(int preset, Clock::time_point now) const {
    if (std::find(m_forFile.begin(), m_forFile.end(), preset) != m_forFile.end()) {
        return true;
    }
    for (int channel = 0; channel < CHANNELS; ++channel) {
        const int taken = m_player.channelProgram(channel);
        if (taken >= 0 && m_ready.resolved[static_cast<std::size_t>(taken)] == preset) {
            return true;
        }
    }
    const auto pinned = std::find_if(m_pinned.begin(), m_pinned.end(),
                                     [&](const Pinned& p) { return p.preset == preset; });
    return pinned != m_pinned.end() && now - pinned->wanted < KEPT_WANTED;
}

bool EngineWork::sounding(int preset) {
    // A voice takes its samples from the preset its channel had at its note-on: the notes
    // started on a channel before it left the preset may still sound with them.
    const auto p = static_cast<std::size_t>(preset);
    if (m_ready.leftOn[p] == 0) {
        return false;
    }
    fluid_synth_get_voicelist(m_synth, m_voices.data(), static_cast<int>(m_voices.size()), -1);
    for (fluid_voice_t* voice : m_voices) {
        if (voice == nullptr) {
            break;
        }
        const int channel = fluid_voice_get_channel(voice);
        if (channel >= 0 && channel < CHANNELS && (m_ready.leftOn[p] & (1u << channel)) != 0 &&
            fluid_voice_get_id(voice) <= m_ready.leftAtNote[p]) {
            return true;
        }
    }
    return false;
}

bool EngineWork::release(Clock::time_point now) {
    bool released = false;
    for (std::size_t i = 0; i < m_pinned.size();) {
        const int preset = m_pinned[i].preset;
        if (inUse(preset, now) || sounding(preset)) {
            ++i;
            continue;
        }
        fluid_synth_unpin_preset(m_synth, m_soundFont, preset / 128, preset % 128);
        for (std::size_t key = 0; key < m_ready.pinned.size(); ++key) {
            if (m_ready.pinned[key] != 0 && m_ready.resolved[key] == preset) {
                m_ready.pinned[key] = 0;
            }
        }
        m_ready.leftOn[static_cast<std::size_t>(preset)] = 0;
        m_ready.leftAtNote[static_cast<std::size_t>(preset)] = 0;
        m_pinned.erase(m_pinned.begin() + static_cast<std::ptrdiff_t>(i));
        released = true;
    }
    m_trimDue = m_trimDue || released;
    return released;
}

void EngineWork::reset() {
    // The engine's reset gives every channel its first program; channel 1 keeps it and plays at
    // once, as the keyboard plays it, the others take theirs at their first note, so that a drum
    // kit nobody plays holds no memory.
    fluid_synth_system_reset(m_synth);
    for (int channel = 1; channel < CHANNELS; ++channel) {
        fluid_synth_unset_program(m_synth, channel);
    }
    m_player.resetChannels();
    want(programKey(0, 0));
    m_player.applyMasterTune(0.0);
    for (int channel = 0; channel < CHANNELS; ++channel) {
        for (const int send : {GEN_REVERBSEND, GEN_CHORUSSEND}) {
            fluid_synth_set_gen(m_synth, channel, send, -SEND_RANGE);
        }
        fluid_synth_deactivate_tuning(m_synth, channel, 1);
        fluid_synth_cc(m_synth, channel, CC_REVERB_SEND, GS_REVERB_SEND);
        fluid_synth_cc(m_synth, channel, CC_CHORUS_SEND, 0);
        fluid_synth_cc(m_synth, channel, CC_DELAY_SEND, 0);
        if (m_effectsPath != nullptr) {
            m_effectsPath->setDelaySend(channel, 0);
        }
    }
    m_player.applyEffects(GsEffects{});
    release(Clock::now());
    m_trimDue = true;
}

void EngineWork::trimIfDue() {
    // Samples let go of leave holes in the heap that the allocator keeps for itself. (It may
    // take a while on a large heap: outside the engine lock.)
    if (m_trimDue.exchange(false)) {
        malloc_trim(0);
    }
}

}  // namespace tonvel::synth
