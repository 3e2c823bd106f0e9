#pragma once

#include <map>
#include <string>

#include "midi/translatable.h"

namespace tonvel::synth {

/// The context the windows translate a device's name in: the built-in synthesizer's has a
/// translation, other devices' names are shown as they come.
inline constexpr const char* DEVICE_NAMES_CONTEXT = "MidiDevices";

/// The device's name in the list.
inline constexpr const char* SYNTH_DEVICE_NAME =
    QT_TRANSLATE_NOOP("MidiDevices", "内蔵GSシンセサイザー");

/// What the built-in synthesizer is built from: a SoundFont and the engine's own settings by
/// their own names ("synth.gain", "audio.driver", ...).
struct SynthConfig {
    std::string soundFont;
    std::map<std::string, std::string> settings;
    /// The library that carries the effects path's plugin (the module itself, see
    /// gs_effects_plugin.h); without one the delay and the other GS effects the engine lacks are
    /// not heard.
    std::string effectsPlugin = {};
    /// Whether the settings file chose the output's period (audio.period-size); when it did not,
    /// a sound server gets at least SOUND_SERVER_FRAMES.
    bool periodChosen = false;
};

/// The SoundFont to use: the configured one if it exists, else (none configured) the first found
/// of the usual General MIDI SoundFonts of the system; empty when there is none.
std::string findSoundFont(const SynthConfig& config);

/// The least a sound server (PulseAudio, PipeWire's PulseAudio service) is given of the
/// output by default: 23 ms at 44.1 kHz. A server keeps a buffer of its own besides the
/// client's, and one without real-time scheduling on a busy machine lets a smaller one run dry
/// (a held note breaks up); this keeps what the player feels within 25 ms.
inline constexpr int SOUND_SERVER_FRAMES = 1024;

/// Engine settings that keep the output short (128 frames twice: 5.8 ms at 44.1 kHz) and load
/// samples as programs are chosen, unless the settings file says otherwise.
std::map<std::string, std::string> lowLatencyDefaults();

/// The configuration of the settings file's section "synth": key "soundfont" is the SoundFont,
/// every other key an engine setting by its own name.
SynthConfig synthConfigFromSection(const std::map<std::string, std::string>& section);

}  // namespace tonvel::synth
