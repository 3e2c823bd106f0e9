#include "midi/synth/gs_decoder.h"

#include "midi/gs/gs_data_set.h"
#include "midi/midi_bytes.h"
#include "midi/midi_out_driver.h"

namespace tonvel::synth {

namespace {

constexpr std::uint8_t CC_BANK_SELECT = 0;
constexpr std::uint8_t UNIVERSAL_NON_REAL_TIME = 0x7E;
constexpr std::uint8_t UNIVERSAL_REAL_TIME = 0x7F;
constexpr std::uint8_t MIDI_TUNING = 0x08;
constexpr std::uint8_t GM_SYSTEM = 0x09;
constexpr std::uint8_t GM_ON = 0x01;
constexpr std::uint8_t GM2_ON = 0x03;
// The engine turns a pitch into a frequency through a table of whole cents and rounds down on
// the way (FluidSynth 2.3): half a cent more makes that the nearest cent. Whole cents, as GS
// sends them, stay exactly what they are.
constexpr double ENGINE_CENT_ROUNDING = 0.5;

}  // namespace

GsDecoder::GsDecoder() {
    reset();
}

void GsDecoder::reset() {
    m_effects = GsEffects{};
    m_tuning = {};
    m_masterTune = GsMasterTune{};
    m_bank = {};
    m_program = {};
    // Channel 1 plays at once, as the keyboard plays it; the others take their programs at their
    // first note, so that a drum kit nobody plays holds no memory.
    m_playing = 1;
}

void GsDecoder::decode(std::span<const std::uint8_t> message, CommandSink& sink) {
    if (message.empty()) {
        sink.command(EngineCommand{.kind = CommandKind::AllNotesOff});
    } else if (message.front() == SYSEX_START) {
        systemExclusive(message, sink);
    } else {
        decodeWord(shortMessageWord(message[0], message.size() > 1 ? message[1] : 0,
                                    message.size() > 2 ? message[2] : 0),
                   sink);
    }
}

void GsDecoder::decodeWord(std::uint32_t word, CommandSink& sink) {
    const ShortMessageBytes message = unpackShortMessage(word);
    if (message.size == 0) {
        return;
    }
    const int status = message.bytes[0];
    if (status == SYSTEM_RESET) {
        resetCommand(sink);
        return;
    }
    const auto channel = static_cast<std::size_t>(status & 0x0F);
    const std::uint32_t bit = 1u << channel;
    const auto programOf = [&] {
        return channel == DRUM_CHANNEL ? programKey(DRUM_BANK, m_program[channel])
                                       : programKey(m_bank[channel], m_program[channel]);
    };
    switch (status & 0xF0) {
        case 0x90:
            if (message.bytes[2] != 0 && (m_playing & bit) == 0) {
                m_playing |= bit;
                sink.wantProgram(programOf());
            }
            break;
        case 0xB0:
            if (message.bytes[1] == CC_BANK_SELECT) {
                m_bank[channel] = message.bytes[2];
            }
            break;
        case 0xC0:
            m_program[channel] = message.bytes[1];
            if ((m_playing & bit) != 0) {
                sink.wantProgram(programOf());
            }
            break;
        default:
            break;
    }
    sink.command(EngineCommand{.kind = CommandKind::Channel, .word = word});
}

void GsDecoder::systemExclusive(std::span<const std::uint8_t> message, CommandSink& sink) {
    if (message.size() < 2 || message.back() != SYSEX_END) {
        return;
    }
    if (startsAsGsDataSet(message)) {
        // A GS data set: ours to interpret, whole or not at all.
        if (const auto write = parseGsDataSet(message)) {
            gsWrite(*write, sink);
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
        sink.command(EngineCommand{.kind = CommandKind::MasterTune, .cents = *cents});
        return;
    }
    if (const auto tuning = octaveTuning(message)) {
        for (int channel = 0; channel < CHANNELS; ++channel) {
            if ((tuning->channels & (1u << channel)) != 0) {
                m_tuning[static_cast<std::size_t>(channel)] = tuning->cents;
                retune(channel, sink);
            }
        }
        return;
    }
    // GM (or GM2) System On resets the module, as the engine itself would, but to the GS state:
    // the engine's own reading would also make it ignore bank selects from then on.
    if (message.size() == 6 && message[1] == UNIVERSAL_NON_REAL_TIME && message[3] == GM_SYSTEM &&
        (message[4] == GM_ON || message[4] == GM2_ON)) {
        resetCommand(sink);
        return;
    }
    // The rest of the tuning standard is the engine's to read; what else the engine knows
    // (XG's system on) is not a GS module's, and changes no channel here.
    if (message.size() > 4 &&
        (message[1] == UNIVERSAL_NON_REAL_TIME || message[1] == UNIVERSAL_REAL_TIME) &&
        message[3] == MIDI_TUNING) {
        sink.command(EngineCommand{.kind = CommandKind::EngineSysEx, .bytes = message});
    }
}

void GsDecoder::gsWrite(const GsWrite& write, CommandSink& sink) {
    if (write.address == gsAddressValue(GS_RESET_ADDRESS)) {
        if (write.data.size() == 1 && write.data[0] == 0x00) {
            resetCommand(sink);
        }
        return;
    }
    bool effectsChanged = false;
    bool masterTuned = false;
    std::uint32_t touchedParts = 0;
    for (std::size_t i = 0; i < write.data.size(); ++i) {
        const std::uint32_t address = write.address + static_cast<std::uint32_t>(i);
        const std::uint8_t value = write.data[i];
        // 40 1x 40 to 40 1x 4B: x the part's block, 0 for part 10, 1-9, then A-F.
        const int block = static_cast<int>((address >> 8) & 0xFF) - GS_SCALE_TUNING[1];
        const int offset = static_cast<int>(address & 0xFF) - GS_SCALE_TUNING[2];
        if ((address >> 16) == GS_SCALE_TUNING[0] && block >= 0 && block < GS_PART_BLOCKS &&
            offset >= 0 && offset < static_cast<int>(GS_SCALE_TUNING_BYTES)) {
            const int channel = channelOfPartBlock(block);
            m_tuning[static_cast<std::size_t>(channel)][static_cast<std::size_t>(offset)] =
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
            retune(channel, sink);
        }
    }
    if (masterTuned) {
        sink.command(EngineCommand{.kind = CommandKind::MasterTune, .cents = m_masterTune.cents()});
    }
    if (effectsChanged) {
        sink.command(EngineCommand{.kind = CommandKind::Effects, .effects = m_effects});
    }
}

void GsDecoder::retune(int channel, CommandSink& sink) {
    const auto c = static_cast<std::size_t>(channel);
    const std::uint32_t generation = ++m_tuningGeneration[c];
    TuningToMake tuning{.channel = static_cast<std::uint8_t>(channel),
                        .slot = static_cast<std::uint8_t>(generation % TUNING_SLOTS),
                        .generation = generation};
    for (std::size_t i = 0; i < 12; ++i) {
        tuning.cents[i] = m_tuning[c][i] + ENGINE_CENT_ROUNDING;
    }
    sink.makeTuning(tuning);
    sink.command(EngineCommand{.kind = CommandKind::ActivateTuning,
                               .channel = tuning.channel,
                               .slot = tuning.slot,
                               .generation = generation});
}

void GsDecoder::resetCommand(CommandSink& sink) {
    reset();
    sink.command(EngineCommand{.kind = CommandKind::Reset});
}

}  // namespace tonvel::synth
