#include "midi/synth/synth_config.h"

#include <array>
#include <cstdio>
#include <filesystem>

namespace tonvel::synth {

namespace {

constexpr std::array<const char*, 3> SOUND_FONT_PLACES{
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

}  // namespace

std::string findSoundFont(const SynthConfig& config) {
    auto exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    if (!config.soundFont.empty()) {
        // The SoundFont the user named, or none: never another one in its place.
        if (exists(config.soundFont)) {
            return config.soundFont;
        }
        std::fprintf(stderr, "tonvel: the SoundFont %s is not there\n", config.soundFont.c_str());
        return {};
    }
    for (const char* place : SOUND_FONT_PLACES) {
        if (exists(place)) {
            return place;
        }
    }
    return {};
}

std::map<std::string, std::string> lowLatencyDefaults() {
    // Samples load as programs are chosen, not the whole SoundFont at once: a General MIDI
    // SoundFont holds some 140 MB of them, of which a player uses a few. The engine shares
    // them between the channels that play them and lets them go when no voice does.
    return {{"audio.period-size", "128"},
            {"audio.periods", "2"},
            {"synth.dynamic-sample-loading", "1"},
            {"audio.jack.autoconnect", "1"},
            {"synth.sample-rate", "44100"}};
}

SynthConfig synthConfigFromSection(const std::map<std::string, std::string>& section) {
    SynthConfig config;
    for (const auto& [key, value] : section) {
        if (key == "soundfont") {
            config.soundFont = value;
        } else {
            config.settings[key] = value;
        }
    }
    return config;
}

}  // namespace tonvel::synth
