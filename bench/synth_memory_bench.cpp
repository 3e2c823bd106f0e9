// The whole program's memory on the built-in synthesizer with the system's General MIDI
// SoundFont: the real program on Xvfb, sounding through a JACK server on the dummy driver, its
// MIDI input on a player's keyboard of the bench's own. Prints the resident memory less shared
// memory (JACK's) at start and after ten programs, each with a chord held, against the aim.
// Run: build-bench/bench/bench_synth_memory
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "jack_bench_support.h"
#include "midi/synth/gs_synth.h"
#include "support/jack_server.h"

using namespace tonvel;
using namespace tonvel::test;
using namespace std::chrono_literals;

namespace {

constexpr double AIM_MB = 60.0;

/// VmRSS less RssShmem of a process, in MB; negative when it cannot be read.
double ownMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long resident = -1;
    long shared = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            resident = std::stol(line.substr(6));
        } else if (line.rfind("RssShmem:", 0) == 0) {
            shared = std::stol(line.substr(9));
        }
    }
    return resident < 0 ? -1.0 : static_cast<double>(resident - shared) / 1024.0;
}

}  // namespace

int main() {
    if (synth::findSoundFont({}).empty()) {
        std::fprintf(stderr, "bench_synth_memory: no General MIDI SoundFont is installed\n");
        return 1;
    }
    E2ESession session;
    if (!bench::startServices(session, 64, "bench_synth_memory")) {
        return 1;
    }
    MidiSender keyboard("keyboard");
    // The built-in synthesizer is the first device when a SoundFont is installed.
    session.writeSettings(
        "[dev]\r\ndev_num=0\r\ngakki=内蔵GSシンセサイザー\r\n[midi_in]\r\nport=keyboard:out\r\n");
    E2ESession::Launch launch;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread of the bench's own
    if (const char* module = std::getenv("TONVEL_SYNTH_MODULE")) {
        launch.env["TONVEL_SYNTH_MODULE"] = module;  // another build's engine, to compare
    }
    if (!keyboard.ok() || !session.startProgram(launch)) {
        std::fprintf(stderr, "bench_synth_memory: the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);
    const double started = ownMegabytes(session.programPid());

    // The MIDI input plays every channel's messages on channel 1.
    for (const std::uint8_t program : {0, 4, 16, 24, 40, 48, 56, 65, 73, 80}) {
        keyboard.send({0xC0, program});
        for (std::uint8_t key = 48; key <= 72; key += 4) {
            keyboard.send({0x90, key, 100});
        }
        std::this_thread::sleep_for(600ms);
        for (std::uint8_t key = 48; key <= 72; key += 4) {
            keyboard.send({0x80, key, 64});
        }
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(2s);
    const double afterTen = ownMegabytes(session.programPid());
    session.closeMainWindow();

    std::printf(
        "resident memory less shared memory on the built-in synthesizer: %.1f MB started, "
        "%.1f MB after ten programs (aim <= %.0f MB: %.2f and %.2f of it)\n",
        started, afterTen, AIM_MB, started / AIM_MB, afterTen / AIM_MB);
    return started > 0 && afterTen > 0 ? 0 : 1;
}
