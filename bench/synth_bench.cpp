// The built-in synthesizer: the real-time factor of rendering 64 held voices (CPU time over the
// sound's duration; below 1 keeps up) and the output latency the default configuration asks for.
// Run: build/bench/bench_synth [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi/midi_out_driver.h"
#include "midi/synth/gs_synth.h"
#include "midi/synth/synth_backend.h"

namespace {

using namespace tonvel;
using namespace tonvel::synth;

constexpr int BLOCK = 128;
constexpr double SAMPLE_RATE = 44100.0;

void BM_Render64HeldVoices(benchmark::State& state) {
    SynthConfig config;
    config.settings = {{"synth.polyphony", "256"}};
    GsSynth synth(config);
    if (!synth.ready()) {
        state.SkipWithError("no SoundFont for the built-in synthesizer");
        return;
    }
    synth.shortMessage(shortMessageWord(0xC0, 48));  // strings: long sustained voices
    for (int note = 30; note < 94; ++note) {
        synth.shortMessage(shortMessageWord(0x90, static_cast<std::uint8_t>(note), 90));
    }
    std::vector<float> left(BLOCK);
    std::vector<float> right(BLOCK);
    for (auto _ : state) {
        synth.render(left.data(), right.data(), BLOCK);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth.engine());
    // Seconds of CPU per second of sound.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / SAMPLE_RATE,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Render64HeldVoices)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

void printLatency() {
    const auto defaults = lowLatencyDefaults();
    const double periodSize = std::stod(defaults.at("audio.period-size"));
    const double periods = std::stod(defaults.at("audio.periods"));
    const double rate = std::stod(defaults.at("synth.sample-rate"));
    std::printf("default output buffer: %g periods x %g frames at %g Hz = %.2f ms\n", periods,
                periodSize, rate, 1000.0 * periods * periodSize / rate);
}

}  // namespace

int main(int argc, char** argv) {
    printLatency();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
