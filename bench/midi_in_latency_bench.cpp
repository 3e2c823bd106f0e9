// From a MIDI input's event to its arrival at the output: the real program on Xvfb, a player's
// keyboard and the sound module both JACK clients of the bench's own, on a JACK server on the
// dummy driver with --sync. Prints p50 and p99 of the note-ons and note-offs played, in periods
// of the JACK graph (the cycle the event left in to the cycle it arrived in: the aim is the same
// one or the next) and in wall-clock milliseconds (which also take in the stalls of a server
// that runs without real-time priority on a busy machine).
// Run: build/bench/bench_midi_in_latency [notes] [period-frames] [ms-between-events]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "jack_bench_support.h"
#include "support/jack_server.h"

using namespace tonvel;
using namespace tonvel::test;
using namespace std::chrono_literals;

using bench::percentile;

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int period = argc > 2 ? std::atoi(argv[2]) : 64;
    const int gap = argc > 3 ? std::atoi(argv[3]) : 3;
    E2ESession session;
    if (!bench::startServices(session, period, "bench_midi_in_latency")) {
        return 1;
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
