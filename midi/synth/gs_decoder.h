#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "midi/synth/engine_command.h"
#include "midi/synth/gs_sysex.h"

namespace tonvel::synth {

/// Where a decoded message goes.
class CommandSink {
  public:
    virtual ~CommandSink() = default;
    /// A command, to be played in its order.
    virtual void command(const EngineCommand& command) = 0;
    /// A tuning to make in a slot before the command that activates it is played.
    virtual void makeTuning(const TuningToMake& tuning) = 0;
    /// A program (programKey) a channel is about to take: its samples are to be loaded ahead.
    virtual void wantProgram(int key) = 0;
};

/// The GS layer of the module on the sender's side: it reads each message into the commands
/// that carry it out and keeps what a GS module keeps between messages (the system effects, each
/// part's scale tuning, the master tune, each channel's bank and program as far as the sender can
/// tell), so that the thread that plays the commands interprets nothing. One sender at a time.
class GsDecoder {
  public:
    GsDecoder();

    /// A whole message: a channel message of one to three bytes or a system-exclusive message
    /// F0 ... F7; nothing, or none at all, for the end of every note.
    void decode(std::span<const std::uint8_t> message, CommandSink& sink);
    /// A channel message as a word (status + 256 * data1 + 65536 * data2).
    void decodeWord(std::uint32_t word, CommandSink& sink);
    /// The state a GS reset leaves (the module's reset after the SoundFont is read).
    void reset();

    const GsEffects& effects() const { return m_effects; }
    /// Cents of a channel's pitch classes, C first.
    const std::array<double, 12>& scaleTuning(int channel) const {
        return m_tuning[static_cast<std::size_t>(channel)];
    }

  private:
    void systemExclusive(std::span<const std::uint8_t> message, CommandSink& sink);
    void gsWrite(const GsWrite& write, CommandSink& sink);
    void retune(int channel, CommandSink& sink);
    void resetCommand(CommandSink& sink);

    GsEffects m_effects;
    std::array<std::array<double, 12>, 16> m_tuning{};
    std::array<std::uint32_t, 16> m_tuningGeneration{};
    GsMasterTune m_masterTune;
    std::array<std::uint8_t, 16> m_bank{};
    std::array<std::uint8_t, 16> m_program{};
    std::uint32_t m_playing = 1;  // channels that have taken their program (at a first note)
};

}  // namespace tonvel::synth
