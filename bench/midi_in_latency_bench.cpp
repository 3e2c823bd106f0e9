// From a MIDI input's event to its arrival at the output: the real program on Xvfb, a player's
// keyboard and the sound module both JACK clients of the bench's own, on a JACK server on the
// dummy driver with --sync. Prints p50 and p99 of the note-ons and note-offs played, in periods
// of the JACK graph (the cycle the event left in to the cycle it arrived in: the aim is the same
// one or the next) and in wall-clock milliseconds (which also take in the stalls of a server
// that runs without real-time priority on a busy machine).
//
// In the modes "synth" and "synth-loading" the output is the built-in synthesizer, sounding into
// the JACK server, with the General MIDI SoundFont where it is installed: the arrival is the
// moment the engine takes the note-on (tools/note_on_clock.c, preloaded into the program). In
// "synth-loading" each note comes right after a program change on another channel that has
// played, so that the engine loads a program's samples as the note comes.
// Run: build/bench/bench_midi_in_latency [notes] [period-frames] [ms-between-events] [mode]
#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_bench_support.h"
#include "support/jack_server.h"

using namespace tonvel;
using namespace tonvel::test;
using namespace std::chrono_literals;

using bench::percentile;

namespace {

constexpr const char* GENERAL_MIDI = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

/// The monotonic times (in microseconds) at which the engine took channel 1's note-ons of key
/// 60, from the preloaded clock's file.
std::vector<double> engineNoteOns(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> times;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string on;
        long long start = 0;
        long long taken = 0;
        int channel = -1;
        int key = -1;
        if (words >> on >> start >> taken >> channel >> key && channel == 0 && key == 60) {
            times.push_back(static_cast<double>(start) / 1000.0);
        }
    }
    return times;
}

int synthThru(E2ESession& session, int notes, int gap, bool loading) {
    MidiSender keyboard("keyboard");
    const bool generalMidi = std::filesystem::exists(GENERAL_MIDI);
    session.writeSettings(std::string("[synth]\r\n") +
                          (generalMidi ? std::string("soundfont=") + GENERAL_MIDI + "\r\n" : "") +
                          "audio.driver=jack\r\n[dev]\r\ndev_num=0\r\n"
                          "gakki=内蔵GSシンセサイザー\r\n[midi_in]\r\nport=keyboard:out\r\n");
    const std::string clock = session.path("note_on_clock.txt");
    E2ESession::Launch launch;
    launch.env = {{"LD_PRELOAD", TONVEL_NOTE_ON_CLOCK},
                  {"NOTE_ON_CLOCK", clock},
                  // The clock comes before a sanitizer's runtime, where the program has one.
                  {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread of the bench's own
    if (const char* module = std::getenv("TONVEL_SYNTH_MODULE")) {
        launch.env["TONVEL_SYNTH_MODULE"] = module;
    }
    if (!keyboard.ok() || !session.startProgram(launch)) {
        std::fprintf(stderr, "bench_midi_in_latency: the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(3s);  // the SoundFont is in
    // Channel 2 plays, so that each program it takes is loaded as it comes.
    keyboard.send({0x91, 40, 1});
    std::this_thread::sleep_for(200ms);
    std::vector<jack_time_t> sent;
    for (int i = 0; i < notes; ++i) {
        if (loading) {
            keyboard.send({0xC1, static_cast<std::uint8_t>(i % 128)});
        }
        const std::size_t before = keyboard.sentTimes().size();
        keyboard.send({0x90, 60, 100});
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        keyboard.send({0x80, 60, 64});
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        const auto times = keyboard.sentTimes();
        if (times.size() > before) {
            sent.push_back(times[before]);
        }
    }
    std::this_thread::sleep_for(1s);
    session.closeMainWindow();
    const std::vector<double> taken = engineNoteOns(clock);
    if (taken.size() != sent.size()) {
        std::fprintf(stderr, "bench_midi_in_latency: %zu note-ons sent, %zu taken\n", sent.size(),
                     taken.size());
        return 1;
    }
    // JACK's time and the monotonic clock the engine's note-ons are read from, side by side.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double jackToMonotonic = static_cast<double>(now.tv_sec) * 1e6 +
                                   static_cast<double>(now.tv_nsec) / 1e3 -
                                   static_cast<double>(jack_get_time());
    std::vector<double> latencies;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        latencies.push_back((taken[i] - static_cast<double>(sent[i]) - jackToMonotonic) / 1000.0);
    }
    std::printf("input note-on to the engine's note-on over %zu notes, %s, %s:\n", latencies.size(),
                generalMidi ? "FluidR3_GM" : "the default SoundFont",
                loading ? "another channel taking a program before each" : "nothing loading");
    std::printf("  wall clock: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(latencies, 0.50), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int period = argc > 2 ? std::atoi(argv[2]) : 64;
    const int gap = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string mode = argc > 4 ? argv[4] : "jack";
    E2ESession session;
    if (!bench::startServices(session, period, "bench_midi_in_latency")) {
        return 1;
    }
    if (mode == "synth" || mode == "synth-loading") {
        return synthThru(session, notes, gap, mode == "synth-loading");
    }
    MidiReceiver module("module");
    MidiSender keyboard("keyboard");
    const int position = bench::jackDevicePosition("module:in");
    session.writeSettings(
        "[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=" + std::to_string(position) +
        "\r\ngakki=module:in\r\n[midi_in]\r\nport=keyboard:out\r\n");
    if (position < 0 || !keyboard.ok() || !session.startProgram()) {
        std::fprintf(stderr, "bench_midi_in_latency: the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);

    std::vector<double> latencies;
    std::vector<double> cycles;
    for (int i = 0; i < notes; ++i) {
        for (const bool on : {true, false}) {
            const std::string expected = on ? "90 3C 64" : "80 3C 40";
            module.clear();
            const std::size_t before = keyboard.sentTimes().size();
            keyboard.send({static_cast<std::uint8_t>(on ? 0x90 : 0x80), 0x3C,
                           static_cast<std::uint8_t>(on ? 0x64 : 0x40)});
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            std::optional<jack_time_t> arrival;
            std::optional<jack_nframes_t> arrivalCycle;
            while (!arrival) {
                for (const auto& [message, time] : module.timedMessages()) {
                    if (message == expected) {
                        arrival = time;
                    }
                }
                for (const auto& [message, cycle] : module.cycledMessages()) {
                    if (message == expected) {
                        arrivalCycle = cycle;
                    }
                }
                if (!arrival && std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "bench_midi_in_latency: event %d never arrived\n", i);
                    return 1;
                }
                std::this_thread::sleep_for(100us);
            }
            const auto sent = keyboard.sentTimes();
            if (sent.size() <= before) {
                std::fprintf(stderr, "bench_midi_in_latency: event %d has no leaving time\n", i);
                return 1;
            }
            latencies.push_back(static_cast<double>(*arrival - sent[before]) / 1000.0);
            cycles.push_back(static_cast<double>(*arrivalCycle - keyboard.sentCycles()[before]) /
                             period);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        }
    }
    session.closeMainWindow();

    const double periodMs = 1000.0 * period / session.jack().sampleRate();
    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    std::printf("JACK period: %d frames at %d Hz = %.2f ms\n", period, session.jack().sampleRate(),
                periodMs);
    std::printf("input event to output arrival over %zu events:\n", latencies.size());
    std::printf("  in periods of the graph: p50 %.0f, p99 %.0f, max %.0f (0 = the same period)\n",
                percentile(cycles, 0.50), percentile(cycles, 0.99),
                *std::max_element(cycles.begin(), cycles.end()));
    std::printf("  wall clock: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99,
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
