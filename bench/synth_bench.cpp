// The built-in synthesizer against a plain FluidSynth on the same SoundFont, in one run:
// - render speed: 64 held voices, effects on, rendered offline; the ratio of plain FluidSynth's
//   time to ours (1 = as fast, the aim is 0.9 or more);
// - memory: what the engine adds to the process once started, and after ten different programs
//   have played, beside a plain FluidSynth that loads its SoundFont as it does by default.
// Also the output latency the default configuration asks for.
// Run: build/bench/bench_synth [soundfont]
#include <fluidsynth.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "midi/midi_out_driver.h"
#include "midi/synth/gs_synth.h"
#include "midi/synth/synth_config.h"

namespace {

using namespace tonvel;
using namespace tonvel::synth;
using Clock = std::chrono::steady_clock;

constexpr int BLOCK = 128;
constexpr double SAMPLE_RATE = 44100.0;
constexpr double RENDER_SECONDS = 20.0;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

/// Seconds of CPU for RENDER_SECONDS of sound from a render function.
template <typename Render>
double renderTime(Render&& render) {
    std::vector<float> left(BLOCK);
    std::vector<float> right(BLOCK);
    const int blocks = static_cast<int>(RENDER_SECONDS * SAMPLE_RATE / BLOCK);
    const auto start = Clock::now();
    for (int i = 0; i < blocks; ++i) {
        render(left.data(), right.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same notes for both: strings, 64 held voices.
template <typename NoteOn>
void hold64(NoteOn&& noteOn) {
    for (int note = 30; note < 94; ++note) {
        noteOn(note);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SynthConfig config;
    if (argc > 1) {
        config.soundFont = argv[1];
    }
    const std::string soundFont = findSoundFont(config);
    if (soundFont.empty()) {
        std::fprintf(stderr, "bench_synth: no SoundFont\n");
        return 1;
    }
    config.soundFont = soundFont;
    for (const auto& [name, value] : lowLatencyDefaults()) {
        config.settings.emplace(name, value);
    }
    config.settings["synth.polyphony"] = "256";
    config.effectsPlugin = TONVEL_SYNTH_MODULE;
    std::printf("SoundFont: %s\n", soundFont.c_str());

    // Memory first, each engine on its own, measured as the process grows.
    const long before = residentKiB();
    long oursStarted = 0;
    long oursTenPrograms = 0;
    double oursSeconds = 0;
    {
        GsSynth synth(config);
        oursStarted = residentKiB() - before;
        std::vector<float> left(BLOCK);
        std::vector<float> right(BLOCK);
        for (int program : {0, 4, 16, 24, 40, 48, 56, 65, 73, 80}) {
            synth.shortMessage(shortMessageWord(0xC0, static_cast<std::uint8_t>(program)));
            synth.shortMessage(shortMessageWord(0x90, 60, 100));
            for (int i = 0; i < 100; ++i) {
                synth.render(left.data(), right.data(), BLOCK);
            }
            synth.shortMessage(shortMessageWord(0x80, 60, 0));
        }
        oursTenPrograms = residentKiB() - before;
        synth.shortMessage(shortMessageWord(0xC0, 48));
        hold64([&](int note) {
            synth.shortMessage(shortMessageWord(0x90, static_cast<std::uint8_t>(note), 90));
        });
        oursSeconds = renderTime([&](float* l, float* r) { synth.render(l, r, BLOCK); });
    }
    const long plainBefore = residentKiB();
    long plainStarted = 0;
    double plainSeconds = 0;
    {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", SAMPLE_RATE);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        fluid_synth_t* plain = new_fluid_synth(settings);
        fluid_synth_sfload(plain, soundFont.c_str(), 1);
        plainStarted = residentKiB() - plainBefore;
        fluid_synth_program_change(plain, 0, 48);
        hold64([&](int note) { fluid_synth_noteon(plain, 0, note, 90); });
        plainSeconds = renderTime(
            [&](float* l, float* r) { fluid_synth_write_float(plain, BLOCK, l, 0, 1, r, 0, 1); });
        delete_fluid_synth(plain);
        delete_fluid_settings(settings);
    }

    std::printf(
        "render %.0f s of 64 held voices, effects on: ours %.2f s (%.3f of real time), "
        "plain FluidSynth %.2f s; speed ratio %.2f (aim >= 0.9)\n",
        RENDER_SECONDS, oursSeconds, oursSeconds / RENDER_SECONDS, plainSeconds,
        plainSeconds / oursSeconds);
    std::printf(
        "memory the engine adds: ours %.1f MB started, %.1f MB after ten programs; "
        "plain FluidSynth %.1f MB started (ratio %.2f)\n",
        oursStarted / 1024.0, oursTenPrograms / 1024.0, plainStarted / 1024.0,
        static_cast<double>(oursTenPrograms) / static_cast<double>(plainStarted));
    const auto defaults = lowLatencyDefaults();
    const double periodSize = std::stod(defaults.at("audio.period-size"));
    const double periods = std::stod(defaults.at("audio.periods"));
    const double rate = std::stod(defaults.at("synth.sample-rate"));
    std::printf("default output buffer: %g periods x %g frames at %g Hz = %.2f ms\n", periods,
                periodSize, rate, 1000.0 * periods * periodSize / rate);
    return 0;
}
