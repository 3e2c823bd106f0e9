// Every preset of the system's General MIDI SoundFonts through the GS module sounds as a plain
// FluidSynth makes it, untuned and under tunings that move every key by up to a semitone: the
// module chooses the same samples and plays them the same, whatever it tunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "midi/midi_out_driver.h"
#include "midi/synth/gs_synth.h"
#include "tuning/tuning_messages.h"

namespace tonvel::synth {
namespace {

constexpr int RATE = 44100;
constexpr int BLOCK = 64;
constexpr int DRUM_CHANNEL = 9;

// The engine's own rounding of a pitch to whole cents, which the module makes the nearest cent.
constexpr double ENGINE_CENT_ROUNDING = 0.5;

/// A plain engine as a player would make one: the engine's own loader, samples loaded as
/// programs are chosen, its effects off (the module's are GS's own, compared elsewhere).
struct PlainEngine {
    explicit PlainEngine(const std::string& soundFont) {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", RATE);
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        fontId = fluid_synth_sfload(synth, soundFont.c_str(), 1);
        fluid_synth_reverb_on(synth, -1, 0);
        fluid_synth_chorus_on(synth, -1, 0);
    }
    ~PlainEngine() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    PlainEngine(const PlainEngine&) = delete;
    PlainEngine& operator=(const PlainEngine&) = delete;

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int fontId = -1;
};

std::vector<float> render(fluid_synth_t* synth, int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    for (int at = 0; at < frames; at += BLOCK) {
        fluid_synth_write_float(synth, BLOCK, out.data(), 2 * at, 2, out.data(), 2 * at + 1, 2);
    }
    return out;
}

/// Where two renderings part, or nothing when every sample is exactly the same (a silence that
/// is -0 in one and +0 in the other is the same: the sign of a zero is not heard).
std::string difference(const std::vector<float>& a, const std::vector<float>& b,
                       const std::string& what) {
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) {
        return {};
    }
    double peak = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > peak) {
            peak = std::fabs(a[i] - b[i]);
            at = i;
        }
    }
    return what + ": differs by up to " + std::to_string(peak) + " at frame " +
           std::to_string(at / 2);
}

struct Case {
    const char* soundFont;
    double cents;  // every pitch class moved by this much
};

// Named for what it is, so that each case is found under the same name every time it is listed.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.soundFont << " at " << c.cents << " cents";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const std::string font = std::filesystem::path(info.param.soundFont).stem().string();
    const int cents = static_cast<int>(info.param.cents);
    return font + (cents < 0 ? "_minus" : "_plus") + std::to_string(std::abs(cents)) + "cents";
}

class EveryPreset : public ::testing::TestWithParam<Case> {};

TEST_P(EveryPreset, SoundsAsAPlainEngineMakesItUnderTheTuning) {
    const Case& c = GetParam();
    if (!std::filesystem::exists(c.soundFont)) {
        GTEST_SKIP() << c.soundFont << " is not installed";
    }
    GsSynth module(SynthConfig{
        c.soundFont,
        {{"synth.sample-rate", std::to_string(RATE)}, {"synth.dynamic-sample-loading", "1"}},
        TONVEL_SYNTH_MODULE});
    ASSERT_TRUE(module.ready());
    fluid_synth_t* ours = module.engine();
    fluid_synth_reverb_on(ours, -1, 0);
    fluid_synth_chorus_on(ours, -1, 0);
    PlainEngine plain(c.soundFont);
    ASSERT_GE(plain.fontId, 0);

    // The module is tuned as a player tunes it, by the two-byte octave tuning (channel 1 only,
    // so the drums stay as they are); the plain engine by its own call.
    FineTuning tuning{};
    tuning.fill(c.cents);
    module.systemExclusive(mtsOctaveTuning2(tuning));
    // The message carries 8192 steps for 100 cents.
    const double carried = std::round(c.cents * 81.92) / 81.92;
    double pitch[12];
    for (double& p : pitch) {
        p = carried + ENGINE_CENT_ROUNDING;
    }
    fluid_synth_activate_octave_tuning(plain.synth, 0, 0, "tuned", pitch, 1);
    fluid_synth_activate_tuning(plain.synth, 0, 0, 0, 1);

    std::vector<std::pair<int, int>> presets;
    fluid_sfont_t* font = fluid_synth_get_sfont(plain.synth, 0);
    fluid_sfont_iteration_start(font);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(font)) {
        presets.emplace_back(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
    }
    ASSERT_GT(presets.size(), 128u);

    const int keys[] = {28, 45, 60, 69, 84, 96};
    const int velocities[] = {25, 80, 127};
    auto send = [&](std::uint8_t status, int d1, int d2) {
        module.shortMessage(
            shortMessageWord(status, static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2)));
    };
    int lastChannel = 0;
    for (const auto& [bank, program] : presets) {
        const bool drums = bank == 128;
        const int channel = drums ? DRUM_CHANNEL : 0;
        const auto ch = static_cast<std::uint8_t>(channel);
        const std::string what = "bank " + std::to_string(bank) + " program " +
                                 std::to_string(program) + " at " + std::to_string(c.cents) +
                                 " cents";
        // The kits come last; the melodic part's last release ends first, as the module mixes
        // each part on its own and then the parts, an order of sums of its own.
        if (drums && channel != lastChannel) {
            send(0xB0, 120, 0);
            fluid_synth_all_sounds_off(plain.synth, 0);
        }
        lastChannel = channel;
        // A GS module takes the variation by bank select and the kit by program change alone.
        if (!drums) {
            send(0xB0 | ch, 0, bank);
        }
        send(0xC0 | ch, program, 0);
        fluid_synth_program_select(plain.synth, channel, plain.fontId, bank, program);
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            send(0x90 | ch, keys[i], velocities[i % 3]);
            fluid_synth_noteon(plain.synth, channel, keys[i], velocities[i % 3]);
        }
        send(0xE0 | ch, 9000 & 0x7F, 9000 >> 7);
        fluid_synth_pitch_bend(plain.synth, channel, 9000);
        send(0xB0 | ch, 1, 90);
        fluid_synth_cc(plain.synth, channel, 1, 90);
        const std::vector<float> chord = render(ours, RATE / 10);
        float peak = 0;
        for (float sample : chord) {
            peak = std::max(peak, std::fabs(sample));
        }
        ASSERT_GT(peak, 1e-4f) << what << " sounds";
        ASSERT_EQ(difference(chord, render(plain.synth, RATE / 10), what), "");

        send(0xB0 | ch, 123, 0);
        fluid_synth_all_notes_off(plain.synth, channel);
        send(0xE0 | ch, 0, 64);
        fluid_synth_pitch_bend(plain.synth, channel, 8192);
        send(0xB0 | ch, 1, 0);
        fluid_synth_cc(plain.synth, channel, 1, 0);
        ASSERT_EQ(
            difference(render(ours, RATE / 5), render(plain.synth, RATE / 5), what + " released"),
            "");
    }
}

// The two General MIDI SoundFonts of the system's packages, untuned, a semitone down (A4 at
// 415.3 Hz) and 60 cents up: past half a semitone a key sounds nearer its neighbour's pitch,
// where an engine that chose samples by the untuned key would play the wrong one.
INSTANTIATE_TEST_SUITE_P(GeneralMidiSoundFonts, EveryPreset,
                         ::testing::Values(Case{"/usr/share/sounds/sf2/FluidR3_GM.sf2", 0},
                                           Case{"/usr/share/sounds/sf2/FluidR3_GM.sf2", -100},
                                           Case{"/usr/share/sounds/sf2/FluidR3_GM.sf2", 60},
                                           Case{"/usr/share/sounds/sf2/TimGM6mb.sf2", 0},
                                           Case{"/usr/share/sounds/sf2/TimGM6mb.sf2", -100},
                                           Case{"/usr/share/sounds/sf2/TimGM6mb.sf2", 60}),
                         caseName);

}  // namespace
}  // namespace tonvel::synth
