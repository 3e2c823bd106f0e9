#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "midi/midi_queue.h"
#include "midi/synth/gs_sysex.h"

namespace tonvel::synth {

/// What the engine is told to do: a message decoded on the sender's thread into the one call
/// (or few) that carry it out, so that whoever plays it decodes nothing.
enum class CommandKind : std::uint8_t {
    Channel,         // a channel message as it is: word
    AllNotesOff,     // every note on every channel ends
    MasterTune,      // every channel's fine tune: cents
    Effects,         // the system effects: effects
    ActivateTuning,  // channel takes the tuning made in its slot: channel, slot, generation
    Reset,           // a GS reset: work for the engine's worker
    EngineSysEx,     // a system-exclusive message the engine reads itself: the worker's, bytes
};

/// One command. Only the fields of its kind mean anything.
struct EngineCommand {
    CommandKind kind = CommandKind::Channel;
    std::uint8_t channel = 0;
    std::uint8_t slot = 0;
    std::uint32_t word = 0;  // Channel: status + 256 * data1 + 65536 * data2
    std::uint32_t generation = 0;
    double cents = 0.0;
    GsEffects effects{};
    // EngineSysEx: the message, F0 to F7 (a view into the buffer it was read from).
    std::span<const std::uint8_t> bytes{};
};

/// A scale tuning made ahead, on the worker, in a channel's slot: the audio thread then only
/// switches the channel to it (ActivateTuning with the same generation).
struct TuningToMake {
    std::uint8_t channel = 0;
    std::uint8_t slot = 0;
    std::uint32_t generation = 0;
    std::array<double, 12> cents{};
};

/// Tuning slots each channel has: a new tuning goes into the next, so that the one a channel
/// sounds with is never replaced under it.
inline constexpr int TUNING_SLOTS = 4;

/// The module's channels; channel 10 (9 here) plays the drum kits, which the engine keeps in
/// bank 128.
inline constexpr int CHANNELS = 16;
inline constexpr int DRUM_CHANNEL = 9;
inline constexpr int DRUM_BANK = 128;
/// The status byte of a system reset, which the module takes as its GS reset.
inline constexpr std::uint8_t SYSTEM_RESET = 0xFF;
/// A voice's effect send is its SoundFont's own plus the controller's. Every channel holds the
/// sends down by this whole range at the reset, and a note-on's voices get it back, so that on a
/// GS module the controller alone is the send.
inline constexpr float SEND_RANGE = 1000.0F;

/// A program as the engine chooses it: its bank (128 for the drum kits) and number.
constexpr int programKey(int bank, int program) {
    return bank * 128 + program;
}
inline constexpr int PROGRAM_KEYS = 129 * 128;

/// Commands travel through a MidiQueue as bytes: the fields every command has, and the effects
/// or the SysEx bytes of the kinds that carry them.
class CommandBytes {
  public:
    /// Writes a command; false when it is too long to travel.
    bool write(const EngineCommand& command) {
        m_size = HEAD;
        std::memcpy(m_bytes.data(), &command, HEAD);
        if (command.kind == CommandKind::Effects) {
            std::memcpy(m_bytes.data() + HEAD, &command.effects, sizeof command.effects);
            m_size += sizeof command.effects;
        } else if (command.kind == CommandKind::EngineSysEx) {
            if (HEAD + command.bytes.size() > m_bytes.size()) {
                return false;
            }
            std::memcpy(m_bytes.data() + HEAD, command.bytes.data(), command.bytes.size());
            m_size += command.bytes.size();
        }
        return true;
    }
    /// Reads back what write() or a queue's pop() left here.
    EngineCommand read() const {
        EngineCommand command;
        // The fields before the effects, copied as bytes: the type is trivially copyable.
        std::memcpy(static_cast<void*>(&command), m_bytes.data(), HEAD);
        if (command.kind == CommandKind::Effects) {
            std::memcpy(&command.effects, m_bytes.data() + HEAD, sizeof command.effects);
        } else if (command.kind == CommandKind::EngineSysEx) {
            command.bytes = {m_bytes.data() + HEAD, m_size - HEAD};
        }
        return command;
    }

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_size; }
    void setSize(std::size_t size) { m_size = size; }

  private:
    static_assert(std::is_standard_layout_v<EngineCommand> &&
                  std::is_trivially_copyable_v<EngineCommand>);
    static constexpr std::size_t HEAD = offsetof(EngineCommand, effects);
    std::array<std::uint8_t, MidiQueue::MAX_MESSAGE> m_bytes{};
    std::size_t m_size = 0;
};

}  // namespace tonvel::synth
