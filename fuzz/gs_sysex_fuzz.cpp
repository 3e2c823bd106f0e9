// Any system-exclusive bytes into the built-in synthesizer's GS layer: nothing breaks, and what
// the layer keeps stays in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "midi/synth/gs_synth.h"
#include "midi/synth/gs_sysex.h"

namespace {

tonvel::synth::GsSynth& synthesizer() {
    static auto synth = [] {
        tonvel::synth::SynthConfig config;
        const char* small = "/usr/share/sounds/sf2/TimGM6mb.sf2";
        if (std::filesystem::exists(small)) {
            config.soundFont = small;
        }
        config.settings = {{"synth.polyphony", "16"}};
        return std::make_unique<tonvel::synth::GsSynth>(config);
    }();
    return *synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tonvel::synth;
    std::vector<std::uint8_t> message(data, data + size);
    parseGsDataSet(message);
    // Also as a whole message, so that the GS frames are reached often.
    std::vector<std::uint8_t> framed{0xF0};
    framed.insert(framed.end(), data, data + size);
    framed.push_back(0xF7);

    GsSynth& synth = synthesizer();
    synth.systemExclusive(message);
    synth.systemExclusive(framed);
    for (int channel = 0; channel < 16; ++channel) {
        for (double cents : synth.scaleTuning(channel)) {
            if (cents < -100 || cents > 100) {
                std::abort();
            }
        }
    }
    const ReverbSettings reverb = reverbSettings(synth.effects());
    const ChorusSettings chorus = chorusSettings(synth.effects());
    if (reverb.roomSize < 0 || reverb.roomSize > 1 || reverb.level < 0 || reverb.level > 1 ||
        chorus.speedHz < 0.1 || chorus.speedHz > 5 || chorus.level < 0 || chorus.level > 10) {
        std::abort();
    }
    float left[64];
    float right[64];
    synth.render(left, right, 64);
    return 0;
}
