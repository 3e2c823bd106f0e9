#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "midi/midi_file_events.h"

namespace tonvel {

/// A Standard MIDI File of format 0 or 1, its tracks merged into one list in the order of play.
struct MidiFile {
    int format = 0;
    int tracks = 0;
    /// Every channel and system-exclusive event, by time; at one time, in the order of the tracks
    /// and of the events within each.
    MidiFileEvents events;
    /// The time of the last event of any kind, the end of a track included.
    double lengthSeconds = 0.0;
    /// The channels the file's channel messages use: bit 0 is channel 1.
    std::uint16_t channels = 0;
    /// Microseconds a quarter note at the start (500000, 120 a minute, unless the file says).
    std::uint32_t firstTempo = 500000;
};

/// Why a file is not played, in the words the box shows it with.
struct MidiFileError {
    std::string reason;
};
/// The context the windows translate a reason in.
inline constexpr const char* MIDI_FILE_TEXTS_CONTEXT = "MidiFile";

/// The largest file read (larger ones are refused before they are read), and the most events
/// of all its tracks (some twenty times those of a long piece). Reading the largest file of the
/// most events takes at most 20 bytes an event besides the system-exclusive messages' bytes.
inline constexpr std::size_t MIDI_FILE_MOST_BYTES = 16u << 20;
inline constexpr std::size_t MIDI_FILE_MOST_EVENTS = 2'000'000;

/// Reads the bytes of a Standard MIDI File: formats 0 and 1, any number of ticks a quarter note
/// or an SMPTE division, tempo changes, running status, system-exclusive messages whole or in
/// packets, meta events (the tempo is taken, the rest passed over). Format 2 and a file that is
/// broken anywhere give the reason instead, and nothing of the file.
std::variant<MidiFile, MidiFileError> readMidiFile(std::span<const std::uint8_t> bytes);

}  // namespace tonvel
