// Any bytes as a Standard MIDI File: the reader never fails but by its reason, and what it takes
// is in the order of play, within the file's own length, and every message whole (a channel
// message of its own length, a system-exclusive one F0 ... F7 with data bytes between).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "midi/midi_file.h"
#include "midi/midi_file_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tonvel;
    const auto result = readMidiFile(std::span(data, size));
    const auto* file = std::get_if<MidiFile>(&result);
    if (file == nullptr) {
        if (std::get<MidiFileError>(result).reason.empty()) {
            std::abort();
        }
        return 0;
    }
    if (file->format != 0 && file->format != 1) {
        std::abort();
    }
    double last = 0.0;
    for (const MidiFileEvent& event : file->events) {
        const auto m = event.bytes();
        if (event.seconds < last || event.seconds > file->lengthSeconds || m.empty()) {
            std::abort();
        }
        last = event.seconds;
        if (m.front() == 0xF0) {
            if (m.size() < 2 || m.back() != 0xF7) {
                std::abort();
            }
            for (std::size_t i = 1; i + 1 < m.size(); ++i) {
                if (m[i] > 0x7F) {
                    std::abort();
                }
            }
            resetsOrTunes(m);
        } else {
            const int kind = m.front() & 0xF0;
            const std::size_t expected = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            if (m.front() < 0x80 || m.front() >= 0xF0 || m.size() != expected ||
                (file->channels & (1u << (m.front() & 0x0F))) == 0) {
                std::abort();
            }
        }
    }
    return 0;
}
