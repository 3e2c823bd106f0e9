#include "midi/midi_file_writer.h"

#include <algorithm>
#include <cmath>

namespace tonvel {

namespace {

void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

void appendQuantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

std::vector<std::uint8_t> writeMidiFile(std::span<const TimedMessage> messages,
                                        std::uint32_t tempo) {
    std::vector<std::uint8_t> track;
    appendQuantity(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03});
    bigEndian(track, tempo, 3);
    const double ticksPerSecond = 1e6 / tempo * WRITTEN_TICKS_PER_QUARTER;
    std::uint64_t last = 0;
    for (const TimedMessage& message : messages) {
        if (message.bytes.empty()) {
            continue;
        }
        const auto tick = std::max<std::uint64_t>(
            last, static_cast<std::uint64_t>(
                      std::llround(std::max(0.0, message.seconds) * ticksPerSecond)));
        appendQuantity(
            track, static_cast<std::uint32_t>(std::min<std::uint64_t>(tick - last, 0x0FFFFFFF)));
        last = tick;
        if (message.bytes.front() == 0xF0) {
            // F0, the length of the rest, the rest (F7 included).
            track.push_back(0xF0);
            appendQuantity(track, static_cast<std::uint32_t>(message.bytes.size() - 1));
            track.insert(track.end(), message.bytes.begin() + 1, message.bytes.end());
        } else {
            track.insert(track.end(), message.bytes.begin(), message.bytes.end());
        }
    }
    appendQuantity(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd'};
    bigEndian(file, 6, 4);
    bigEndian(file, 0, 2);  // format 0
    bigEndian(file, 1, 2);  // one track
    bigEndian(file, WRITTEN_TICKS_PER_QUARTER, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    bigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace tonvel
