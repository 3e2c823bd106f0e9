#pragma once

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <chrono>

#include "midi/synth/synth_config.h"

namespace tonvel::synth {

/// Audio output tried in this order when the settings name none. JACK comes last and never
/// starts a server of its own.
inline constexpr std::array<const char*, 3> AUDIO_DRIVERS{"pulseaudio", "alsa", "jack"};

/// The engine's sound output: FluidSynth's audio driver, started with the buffer the settings
/// give (a sound server its whole buffer as one period), stopped at the close.
class SoundOutput {
  public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    /// Starts the driver the settings name, or the first of AUDIO_DRIVERS that starts.
    bool start(fluid_settings_t* settings, fluid_synth_t* synth, const SynthConfig& config);
    void stop();
    bool running() const { return m_audio != nullptr; }
    /// How long before its time a timed message should come: the output's buffer and a margin.
    std::chrono::nanoseconds lead() const { return m_lead.load(); }

  private:
    bool startDriver(fluid_settings_t* settings, fluid_synth_t* synth, const SynthConfig& config);

    fluid_audio_driver_t* m_audio = nullptr;
    std::atomic<std::chrono::nanoseconds> m_lead{};  // set as the output starts, read by senders
};

}  // namespace tonvel::synth
