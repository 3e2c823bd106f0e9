#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "midi/backend.h"
#include "midi/synth/gs_synth.h"

namespace tonvel::synth {

/// The device's name in the list.
inline constexpr const char* SYNTH_DEVICE_NAME = "内蔵GSシンセサイザー";

/// Audio output tried in this order when the settings name none. JACK comes last and never
/// starts a server of its own.
inline constexpr std::array<const char*, 3> AUDIO_DRIVERS{"pulseaudio", "alsa", "jack"};

/// Engine settings that keep the output short (128 frames twice: 5.8 ms at 44.1 kHz) unless the
/// settings file says otherwise.
std::map<std::string, std::string> lowLatencyDefaults();

/// The built-in synthesizer as one MIDI output port. The engine is made at the first open and
/// kept; the sound output runs while the port is open. nullptr where no SoundFont is found.
std::unique_ptr<MidiBackend> makeSynthBackend(const SynthConfig& config);
/// The same from the settings file's section "synth".
std::unique_ptr<MidiBackend> makeSynthBackend(const std::map<std::string, std::string>& section);

/// The configuration of the settings file's section "synth": key "soundfont" is the SoundFont,
/// every other key an engine setting by its own name.
SynthConfig synthConfigFromSection(const std::map<std::string, std::string>& section);

}  // namespace tonvel::synth
