// How late the events of a played MIDI file reach a JACK port: a generated piece (four parts,
// about 60 events a second, times that fall anywhere in a period) written as a Standard MIDI File,
// read back and played by the program's file player through its JACK output into a port of the
// bench's own, on a JACK server on the dummy driver with --sync. For each event it takes the frame
// it arrived at, as the server placed that frame in time in that cycle, against its due time, and
// prints p50, p99 and max of the lateness in frames, with the events lost and out of order. (The
// dummy driver without real-time priority loses time when it wakes late; a frame's moment is
// therefore taken in its own cycle, not from one mapping of frames to time for the whole run.)
//
// It plays the piece twice: as the program sends it (each event handed over ahead of its time and
// timestamped in its period), and sent at once as each comes due, as a player without timestamps
// does (what the program did before): that one waits for the next period.
//
// Run (in a private /dev/shm, as the tests do):
//   tests/support/private_shm.sh build/bench/bench_file_timing [seconds] [period-frames] [mode]
// mode: both (the default), timed or at-once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "midi/jack/jack_backend.h"
#include "midi/midi_file.h"
#include "midi/midi_file_player.h"
#include "midi/midi_file_writer.h"
#include "midi/system_driver.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/jack_server.h"

using namespace tonvel;
using namespace std::chrono_literals;

namespace {

/// The driver of the program, with no lead: each message goes at once, as it comes due.
class AtOnce final : public ForwardingMidiDriver {
  public:
    using ForwardingMidiDriver::ForwardingMidiDriver;
    std::chrono::nanoseconds lead(MidiOutHandle /*handle*/) override { return {}; }
    MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word,
                              TimePoint /*due*/) override {
        return shortMessage(handle, word);
    }
    MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                             TimePoint /*due*/) override {
        return longMessage(handle, header, size);
    }
};

/// A piece of `seconds`: a melody in sixteenths with a volume swell, a bass on the beats, drums on
/// the eighths and a voice 173 ms apart that lines up with nothing.
MidiFile piece(double seconds) {
    std::vector<TimedMessage> messages;
    auto note = [&](double at, double length, int channel, int key, int velocity) {
        const auto status = static_cast<std::uint8_t>(channel);
        messages.push_back({at,
                            {static_cast<std::uint8_t>(0x90 | status),
                             static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}});
        messages.push_back(
            {at + length,
             {static_cast<std::uint8_t>(0x80 | status), static_cast<std::uint8_t>(key), 0x40}});
    };
    for (int i = 0; i * 0.125 < seconds; ++i) {
        const double at = i * 0.125;
        note(at, 0.1, 0, 60 + (i * 7) % 24, 80 + i % 40);
        messages.push_back({at, {0xB0, 7, static_cast<std::uint8_t>(64 + i % 64)}});
        if (i % 2 == 0) {
            note(at, 0.05, 9, i % 4 == 0 ? 36 : 42, 100);
        }
        if (i % 4 == 0) {
            note(at, 0.4, 1, 36 + (i / 4) % 12, 90);
        }
    }
    for (int i = 0; i * 0.173 < seconds; ++i) {
        note(0.011 + i * 0.173, 0.09, 2, 67 + i % 5, 70);
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const std::vector<std::uint8_t> bytes = writeMidiFile(messages, 500000);
    auto read = readMidiFile(bytes);
    if (const auto* error = std::get_if<MidiFileError>(&read)) {
        std::fprintf(stderr, "bench_file_timing: %s\n", error->reason.c_str());
        std::exit(1);
    }
    return std::get<MidiFile>(std::move(read));
}

struct Figures {
    std::size_t events = 0;
    std::size_t lost = 0;
    std::size_t outOfOrder = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double earliest = 0;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

/// Plays the file through `driver` (open on the receiver's port) and measures what arrived.
Figures play(MidiOutDriver& driver, MidiOutHandle handle, test::MidiReceiver& receiver,
             const MidiFile& file, double rate) {
    receiver.clear();
    PartsInPlay parts;
    std::atomic<bool> finished{false};
    MidiFilePlayer player(driver, parts, nullptr, [&] { finished = true; });
    player.outputOpened(handle);
    player.load(file);
    player.play({});
    const auto length = std::chrono::duration<double>(file.lengthSeconds + 5.0);
    test::waitUntil([&] { return finished.load(); },
                    std::chrono::duration_cast<std::chrono::milliseconds>(length));
    std::this_thread::sleep_for(200ms);

    jack_time_t jackNow = 0;
    std::chrono::steady_clock::time_point steadyNow;
    do {
        steadyNow = std::chrono::steady_clock::now();
        jackNow = jack_get_time();
    } while (std::chrono::steady_clock::now() - steadyNow > 20us);

    const auto arrived = receiver.placedMessages();
    Figures figures;
    figures.events = file.events.size();
    std::vector<double> late;
    std::size_t at = 0;  // the next arrival to match
    for (const MidiFileEvent& event : file.events) {
        const std::string text = test::hexBytes(event.bytes().data(), event.bytes().size());
        // An event is found at the next arrival, or (out of order) further on.
        std::size_t found = at;
        while (found < arrived.size() && arrived[found].first != text) {
            ++found;
        }
        if (found == arrived.size()) {
            ++figures.lost;
            continue;
        }
        if (found != at) {
            ++figures.outOfOrder;
        }
        at = found + 1;
        const auto due =
            player.startOfFile() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(event.seconds));
        const auto before = std::chrono::duration_cast<std::chrono::microseconds>(steadyNow - due);
        const jack_time_t dueTime = jackNow - static_cast<jack_time_t>(before.count());
        const auto micros =
            static_cast<double>(static_cast<std::int64_t>(arrived[found].second - dueTime));
        late.push_back(std::round(micros * rate / 1e6));
    }
    if (!late.empty()) {
        figures.p50 = percentile(late, 0.5);
        figures.p99 = percentile(late, 0.99);
        figures.max = *std::max_element(late.begin(), late.end());
        figures.earliest = *std::min_element(late.begin(), late.end());
    }
    return figures;
}

void print(const char* how, const Figures& f) {
    std::printf("%-34s %7zu %5zu %7zu %8.0f %8.0f %8.0f %9.0f\n", how, f.events, f.lost,
                f.outOfOrder, f.p50, f.p99, f.max, f.earliest);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
    const int period = argc > 2 ? std::atoi(argv[2]) : 256;
    const std::string mode = argc > 3 ? argv[3] : "both";
    test::JackServer server(period);
    if (!server.start()) {
        std::fprintf(stderr, "bench_file_timing: the JACK server did not start (jackd2)\n");
        return 1;
    }
    test::MidiReceiver receiver("sink");
    auto driver = driverOver(jack::makeBackend());
    MidiOutHandle handle = 0;
    if (!receiver.ok() || driver->deviceCount() != 1 ||
        driver->open(handle, 0) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "bench_file_timing: the sink's port did not open\n");
        return 1;
    }
    const MidiFile file = piece(seconds);
    std::printf(
        "a %.0f s piece, %zu events; JACK period %d frames at %d Hz (%.2f ms); lead %.2f ms\n",
        file.lengthSeconds, file.events.size(), period, server.sampleRate(),
        1000.0 * period / server.sampleRate(),
        std::chrono::duration<double, std::milli>(driver->lead(handle)).count());
    std::printf("%-34s %7s %5s %7s %8s %8s %8s %9s\n", "lateness in frames", "events", "lost",
                "order", "p50", "p99", "max", "earliest");
    if (mode == "both" || mode == "timed") {
        print("timestamped in its period",
              play(*driver, handle, receiver, file, server.sampleRate()));
    }
    if (mode == "both" || mode == "at-once") {
        AtOnce atOnce(*driver);
        print("sent at once when due", play(atOnce, handle, receiver, file, server.sampleRate()));
    }
    driver->close(handle);
    return 0;
}
