#include "midi/synth/engine_player.h"

#include <algorithm>

#include "midi/midi_bytes.h"
#include "midi/synth/gs_effects_path.h"

namespace tonvel::synth {

namespace {

constexpr int CC_BANK_SELECT = 0;
constexpr int CC_DELAY_SEND = 94;

// A voice's effect send is its SoundFont's own plus the controller's (the engine's default
// modulators of controllers 91 and 93). On a GS module the controller is the whole send: every
// channel holds the send down by the whole range (see the reset), and the voices of a note-on
// get the range back in place of the SoundFont's value. Should the sound output render a voice
// before that (a few milliseconds at most), it has no send rather than the SoundFont's.
constexpr std::array<int, 2> SENDS{GEN_REVERBSEND, GEN_CHORUSSEND};

}  // namespace

EnginePlayer::EnginePlayer(fluid_synth_t* synth, GsEffectsPath* effectsPath,
                           EngineReadiness& readiness)
    : m_synth(synth), m_effectsPath(effectsPath), m_ready(readiness) {
    m_taken.fill(-1);
    m_taken[0] = 0;
    // Room for every voice the engine can have, made here rather than on the audio thread.
    m_voices.resize(static_cast<std::size_t>(fluid_synth_get_polyphony(m_synth)) + 1);
}

int EnginePlayer::programOf(int channel) const {
    const auto c = static_cast<std::size_t>(channel);
    return channel == DRUM_CHANNEL ? programKey(DRUM_BANK, m_program[c])
                                   : programKey(m_bank[c], m_program[c]);
}

int EnginePlayer::channelProgram(int channel) const {
    return m_taken[static_cast<std::size_t>(channel)];
}

int EnginePlayer::programNeeded(const EngineCommand& command) const {
    if (command.kind != CommandKind::Channel) {
        return -1;
    }
    const ShortMessageBytes message = unpackShortMessage(command.word);
    const int status = message.bytes[0];
    const int channel = status & 0x0F;
    const bool taken = m_taken[static_cast<std::size_t>(channel)] >= 0;
    if ((status & 0xF0) == 0x90 && message.bytes[2] != 0 && !taken) {
        return programOf(channel);
    }
    if ((status & 0xF0) == 0xC0 && taken) {
        return channel == DRUM_CHANNEL
                   ? programKey(DRUM_BANK, message.bytes[1])
                   : programKey(m_bank[static_cast<std::size_t>(channel)], message.bytes[1]);
    }
    return -1;
}

Played EnginePlayer::play(const EngineCommand& command) {
    switch (command.kind) {
        case CommandKind::AllNotesOff:
            fluid_synth_all_notes_off(m_synth, -1);
            return Played::Done;
        case CommandKind::MasterTune:
            applyMasterTune(command.cents);
            return Played::Done;
        case CommandKind::Effects:
            applyEffects(command.effects);
            return Played::Done;
        case CommandKind::ActivateTuning:
            // The slot's tuning is the table's as well as the channel's: the one the channel
            // leaves is not freed here.
            if (m_ready.tuningMade[command.channel][command.slot].load(std::memory_order_acquire) <
                command.generation) {
                return Played::NotReady;
            }
            fluid_synth_activate_tuning(m_synth, command.channel, command.slot, command.channel, 1);
            return Played::Done;
        case CommandKind::Reset:
        case CommandKind::EngineSysEx:
            return Played::Heavy;
        case CommandKind::Channel:
            break;
    }
    const int needed = programNeeded(command);
    if (needed >= 0 && m_ready.pinned[static_cast<std::size_t>(needed)] == 0) {
        return Played::Heavy;
    }
    const ShortMessageBytes message = unpackShortMessage(command.word);
    const int status = message.bytes[0];
    const int channel = status & 0x0F;
    const auto c = static_cast<std::size_t>(channel);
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
                noteOn(channel, d1, d2);
            }
            break;
        case 0xA0:
            fluid_synth_key_pressure(m_synth, channel, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(m_synth, channel, d1, d2);
            if (d1 == CC_BANK_SELECT) {
                m_bank[c] = static_cast<std::uint8_t>(d2);
            } else if (d1 == CC_DELAY_SEND && m_effectsPath != nullptr) {
                m_effectsPath->setDelaySend(channel, d2);
            }
            break;
        case 0xC0:
            m_program[c] = static_cast<std::uint8_t>(d1);
            if (m_taken[c] >= 0) {
                // A pinned program: the engine only counts who uses its samples.
                leave(channel);
                fluid_synth_program_change(m_synth, channel, d1);
                m_taken[c] = needed;
            }
            break;
        case 0xD0:
            fluid_synth_channel_pressure(m_synth, channel, d1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(m_synth, channel, d1 | (d2 << 7));
            break;
        default:
            if (status == SYSTEM_RESET) {
                return Played::Heavy;
            }
            break;
    }
    return Played::Done;
}

void EnginePlayer::noteOn(int channel, int key, int velocity) {
    const auto c = static_cast<std::size_t>(channel);
    if (m_taken[c] < 0) {
        fluid_synth_program_change(m_synth, channel, m_program[c]);
        m_taken[c] = programOf(channel);
    }
    fluid_synth_noteon(m_synth, channel, key, velocity);
    sendsFromControllersOnly(channel, key);
}

void EnginePlayer::leave(int channel) {
    const int taken = m_taken[static_cast<std::size_t>(channel)];
    if (taken < 0) {
        return;
    }
    const std::size_t preset = m_ready.resolved[static_cast<std::size_t>(taken)];
    m_ready.leftOn[preset] = static_cast<std::uint16_t>(m_ready.leftOn[preset] | (1u << channel));
    m_ready.leftAtNote[preset] = std::max(m_ready.leftAtNote[preset], m_newestNote);
}

void EnginePlayer::resetChannels() {
    for (int channel = 0; channel < CHANNELS; ++channel) {
        leave(channel);
    }
    m_bank = {};
    m_program = {};
    m_taken.fill(-1);
    m_taken[0] = programKey(0, 0);
}

void EnginePlayer::sendsFromControllersOnly(int channel, int key) {
    fluid_synth_get_voicelist(m_synth, m_voices.data(), static_cast<int>(m_voices.size()), -1);
    // The note-on's voices share the newest id of the channel's voices on that key.
    unsigned int newest = 0;
    for (fluid_voice_t* voice : m_voices) {
        if (voice == nullptr) {
            break;
        }
        if (fluid_voice_get_channel(voice) == channel && fluid_voice_get_key(voice) == key) {
            newest = std::max(newest, fluid_voice_get_id(voice));
        }
    }
    for (fluid_voice_t* voice : m_voices) {
        if (voice == nullptr) {
            break;
        }
        if (fluid_voice_get_channel(voice) == channel && fluid_voice_get_key(voice) == key &&
            fluid_voice_get_id(voice) == newest) {
            for (const int send : SENDS) {
                fluid_voice_gen_set(voice, send, SEND_RANGE);
                fluid_voice_update_param(voice, send);
            }
        }
    }
    m_newestNote = std::max(m_newestNote, newest);
    // A voice's new parameters reach the sound output when a call into the engine ends, as
    // they do for a SoundFont's own note-on: this call ends one.
    fluid_synth_get_polyphony(m_synth);
}

void EnginePlayer::applyEffects(const GsEffects& effects) {
    const ReverbSettings reverb = reverbSettings(effects);
    fluid_synth_set_reverb_group_roomsize(m_synth, -1, reverb.roomSize);
    fluid_synth_set_reverb_group_damp(m_synth, -1, reverb.damping);
    fluid_synth_set_reverb_group_width(m_synth, -1, reverb.width);
    fluid_synth_set_reverb_group_level(m_synth, -1, reverb.level);
    // The characters that are delays are the effects path's.
    const bool engineReverb = m_effectsPath == nullptr || GsEffectsPath::engineReverbRuns(effects);
    fluid_synth_reverb_on(m_synth, -1, reverb.level > 0.0 && engineReverb ? 1 : 0);

    const ChorusSettings chorus = chorusSettings(effects);
    fluid_synth_set_chorus_group_nr(m_synth, -1, chorus.voices);
    fluid_synth_set_chorus_group_level(m_synth, -1, chorus.level);
    fluid_synth_set_chorus_group_speed(m_synth, -1, chorus.speedHz);
    fluid_synth_set_chorus_group_depth(m_synth, -1, chorus.depthMs);
    fluid_synth_chorus_on(m_synth, -1, chorus.level > 0.0 ? 1 : 0);

    if (m_effectsPath != nullptr) {
        m_effectsPath->setEffects(effects);
    }
}

void EnginePlayer::applyMasterTune(double cents) {
    // Every channel's fine tune, on the notes that sound and those to come.
    for (int channel = 0; channel < CHANNELS; ++channel) {
        fluid_synth_set_gen(m_synth, channel, GEN_FINETUNE, static_cast<float>(cents));
    }
}

}  // namespace tonvel::synth
