// The MIDI-file reader's peak memory for the largest file it takes: as many bytes and as many
// events as it allows, in sixteen tracks that interleave (so that merging them means sorting),
// the bytes the events leave over filled by one system-exclusive message (which the reader
// keeps). Each file is read by a fresh process of its own, whose high-water mark of resident
// memory (VmHWM) is the figure; a process that only holds the file's bytes is the floor.
// Run (a release build): build-bench/bench/bench_midi_file_memory
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "midi/midi_file.h"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using tonvel::MIDI_FILE_MOST_BYTES;
using tonvel::MIDI_FILE_MOST_EVENTS;

constexpr std::size_t TRACKS = 16;

void bigEndian(Bytes& out, std::uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void quantity(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

std::size_t quantitySize(std::uint32_t value) {
    Bytes scratch;
    quantity(scratch, value);
    return scratch.size();
}

/// One track's events, one tick apart: notes in running status, or five-byte system-exclusive
/// messages (too long to be kept with the event).
Bytes trackEvents(std::size_t count, bool sysex, std::size_t track) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(i == 0 ? 0 : 1);
        const auto data = static_cast<std::uint8_t>((i + track) & 0x7F);
        if (sysex) {
            out.insert(out.end(), {0xF0, 0x04, 0x7D, data, static_cast<std::uint8_t>(track), 0xF7});
        } else {
            if (i == 0) {
                out.push_back(static_cast<std::uint8_t>(0x90 | (track & 0x0F)));
            }
            out.insert(out.end(), {data, 0x40});
        }
    }
    return out;
}

/// A file of exactly the most bytes and the most events the reader takes.
Bytes worstFile(bool sysex) {
    // Every track's end counts as an event, and so does the filling message in track 0.
    const std::size_t messages = MIDI_FILE_MOST_EVENTS - TRACKS - 1;
    std::vector<Bytes> tracks;
    std::size_t size = 14;
    for (std::size_t t = 0; t < TRACKS; ++t) {
        const std::size_t count = messages / TRACKS + (t < messages % TRACKS ? 1 : 0);
        tracks.push_back(trackEvents(count, sysex, t));
        tracks.back().insert(tracks.back().end(), {0x00, 0xFF, 0x2F, 0x00});
        size += 8 + tracks.back().size();
    }
    // The filling message: its delta, F0, its length, its data ending in F7.
    std::size_t left = MIDI_FILE_MOST_BYTES - size - 2;
    std::uint32_t length = static_cast<std::uint32_t>(left - 4);
    while (quantitySize(length) + length != left) {
        length = static_cast<std::uint32_t>(left - quantitySize(length));
    }
    Bytes filling{0x00, 0xF0};
    quantity(filling, length);
    filling.resize(filling.size() + length - 1, 0x55);
    filling.push_back(0xF7);
    tracks[0].insert(tracks[0].begin(), filling.begin(), filling.end());

    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    bigEndian(file, TRACKS, 2);
    bigEndian(file, 480, 2);
    for (const Bytes& track : tracks) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        bigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

long highWaterKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

/// In the measuring process: reads the file as the player does and prints the peak (and the
/// number of events, or -1 for a refused file).
int measure(const char* mode, const char* path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(MIDI_FILE_MOST_BYTES + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    long events = 0;
    if (std::strcmp(mode, "read") == 0) {
        const auto file = tonvel::readMidiFile(bytes);
        const auto* read = std::get_if<tonvel::MidiFile>(&file);
        events = read == nullptr ? -1 : static_cast<long>(read->events.size());
        std::printf("%ld %ld\n", highWaterKilobytes(), events);
        return 0;
    }
    std::printf("%ld %ld\n", highWaterKilobytes(), events);
    return 0;
}

/// Runs this program in `mode` on the file: its peak in kilobytes and its count of events.
bool spawnMeasure(const char* mode, const std::string& path, long& peak, long& events) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    std::string modeText = mode;
    std::string pathText = path;
    char* argv[] = {self, modeText.data(), pathText.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char text[128] = {};
    std::size_t got = 0;
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], text + got, sizeof text - 1 - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text, "%ld %ld", &peak, &events) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        return measure(argv[1], argv[2]);
    }
    std::printf("%-36s %9s %8s %10s %10s %10s %11s\n", "file", "events", "file MB", "floor MB",
                "peak MB", "budget MB", "B an event");
    bool within = true;
    for (const bool sysex : {false, true}) {
        const char* name = sysex ? "short system-exclusive messages" : "notes, running status";
        const std::string path =
            "/tmp/tonvel-bench-midi-" + std::to_string(::getpid()) + (sysex ? "-sx.mid" : ".mid");
        std::size_t fileSize = 0;
        {
            const Bytes file = worstFile(sysex);
            fileSize = file.size();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()),
                       static_cast<std::streamsize>(file.size()));
        }
        long floor = 0;
        long peak = 0;
        long events = 0;
        long ignored = 0;
        const bool ok = spawnMeasure("hold", path, floor, ignored) &&
                        spawnMeasure("read", path, peak, events) && events > 0;
        std::remove(path.c_str());
        if (!ok) {
            std::fprintf(stderr, "bench_midi_file_memory: %s: not read\n", name);
            return 1;
        }
        const double mb = 1024.0 * 1024.0;
        const double budget =
            (40.0 * MIDI_FILE_MOST_EVENTS + static_cast<double>(fileSize)) / mb + 40.0;
        const double peakMb = static_cast<double>(peak) / 1024.0;
        within = within && peakMb <= budget;
        std::printf("%-36s %9ld %8.1f %10.1f %10.1f %10.1f %11.1f\n", name, events,
                    static_cast<double>(fileSize) / mb, static_cast<double>(floor) / 1024.0, peakMb,
                    budget,
                    static_cast<double>(peak - floor) * 1024.0 /
                        static_cast<double>(MIDI_FILE_MOST_EVENTS));
    }
    std::printf("peak within 40 B an event + the file + 40 MB: %s\n", within ? "yes" : "NO");
    return within ? 0 : 1;
}
