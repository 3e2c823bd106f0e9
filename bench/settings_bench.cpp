// What a settings file adds to start-up: loading it and the main window's seven reads, for an
// ordinary file, 50 MB of garbage and a million sections (both refused unread now: larger than
// the most a settings file may be), and a section "synth" of up to 80,000 keys as the backends
// take it, whose time grows in step with the keys. Run: build/bench/bench_settings
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "settings/settings_file.h"

namespace {

std::string writeFixture(const std::string& name, const std::string& text) {
    const std::string path = "/tmp/tonvel-bench-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void startUp(benchmark::State& state, const std::string& text) {
    const std::string path = writeFixture(std::to_string(text.size()), text);
    for (auto _ : state) {
        tonvel::SettingsFile settings(path);
        settings.load();
        benchmark::DoNotOptimize(settings.readInteger("window", "height", 197) +
                                 settings.readInteger("window", "width", 793) +
                                 settings.readInteger("window", "top", 159) +
                                 settings.readInteger("window", "left", 193) +
                                 settings.readInteger("Dev", "Dev_num", 0) +
                                 settings.readInteger("dev", "map", 4));
        benchmark::DoNotOptimize(settings.readString("dev", "gakki", "none"));
    }
    std::remove(path.c_str());
}

void BM_OrdinaryFile(benchmark::State& state) {
    startUp(state,
            "[window]\r\nHeight=197\r\nWidth=793\r\nTop=159\r\nLeft=193\r\n\r\n"
            "[dev]\r\ndev_num=0\r\ngakki=Synth A\r\nmap=4\r\n\r\n[tone]\r\nc=0\r\nc+=-8\r\n\r\n");
}

void BM_FiftyMegabytesOfGarbage(benchmark::State& state) {
    std::mt19937 random(7);
    std::string garbage(50u << 20, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
    }
    startUp(state, garbage);
}

void BM_AMillionSections(benchmark::State& state) {
    std::string many;
    for (int i = 0; i < 1000000; ++i) {
        many += "[s" + std::to_string(i) + "]\n";
    }
    startUp(state, many);
}

// The backends' section as the store gives it at start: every key, the first of two alike.
void BM_SynthSectionOfKeys(benchmark::State& state) {
    std::string text = "[window]\r\nHeight=197\r\n\r\n[synth]\r\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += 'k';
        text += std::to_string(i);
        text += '=';
        text += static_cast<char>('0' + i % 10);
        text += "\r\n";
    }
    if (text.size() > tonvel::SETTINGS_FILE_MOST_BYTES) {
        state.SkipWithError("larger than a settings file may be");
        return;
    }
    const std::string path = writeFixture("synth-" + std::to_string(state.range(0)), text);
    for (auto _ : state) {
        tonvel::SettingsFile settings(path);
        settings.load();
        benchmark::DoNotOptimize(settings.sectionEntries("synth").size());
        benchmark::DoNotOptimize(settings.readInteger("window", "height", 197));
    }
    state.SetComplexityN(state.range(0));
    // The time a key: the same for any number of keys where the time grows in step with them.
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::remove(path.c_str());
}

BENCHMARK(BM_OrdinaryFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiftyMegabytesOfGarbage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AMillionSections)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SynthSectionOfKeys)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
