/*
 * Parses a Standard MIDI File in two passes over the same bytes once the header is checked.
 * readTracks walks the track chunks with an EventCounting sink to learn how many events and
 * system-exclusive bytes there are. It then walks them again with an EventStoring sink that fills
 * the file's list. readTrack decodes each chunk through a Reader that bounds every read, and it
 * returns a reason string at the first fault. Stored events carry ticks in their seconds field.
 * After sorting into play order, a last pass converts ticks to seconds by the tempo in force,
 * drops tempo and end-of-track marks, and records length, channels and first tempo.
 */
#include "midi/midi_file.h"

#include "midi/midi_file_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "midi/translatable.h"

namespace tonvel {

namespace {

// The reasons a file is refused, as the box says them.
constexpr const char* NOT_A_MIDI_FILE =
    QT_TRANSLATE_NOOP("MidiFile", "MIDI ファイルではありません");
// QT_TRANSLATE_NOOP only marks each text for translation in the "MidiFile" context and yields it
// unchanged.
constexpr const char* FORMAT_2 = QT_TRANSLATE_NOOP(
    "MidiFile", "フォーマット 2 (独立したトラックの並び) の MIDI ファイルは再生できません");
constexpr const char* TRUNCATED = QT_TRANSLATE_NOOP("MidiFile", "ファイルが途中で切れています");
constexpr const char* BROKEN_EVENT = QT_TRANSLATE_NOOP("MidiFile", "壊れたイベントがあります");
constexpr const char* BAD_DIVISION = QT_TRANSLATE_NOOP("MidiFile", "時間の単位が正しくありません");
constexpr const char* TOO_LARGE = QT_TRANSLATE_NOOP("MidiFile", "ファイルが大きすぎます");
constexpr const char* NO_TRACKS = QT_TRANSLATE_NOOP("MidiFile", "トラックがありません");

constexpr std::uint8_t SYSEX = 0xF0;
// F7 both begins a continuation or escape event and ends a system-exclusive message.
constexpr std::uint8_t SYSEX_PACKET = 0xF7;
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
// Microseconds a quarter note, 120 a minute, in force until the first tempo event.
constexpr std::uint32_t DEFAULT_TEMPO = 500000;

// A cursor over the bytes: every read checks what remains and returns false rather than read past
// the end, though a multi-byte read may already have used some bytes.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    std::size_t left() const { return m_bytes.size() - m_at; }
    bool byte(std::uint8_t& out) {
        if (atEnd()) {
            return false;
        }
        out = m_bytes[m_at++];
        return true;
    }
    bool peek(std::uint8_t& out) const {
        if (atEnd()) {
            return false;
        }
        out = m_bytes[m_at];
        return true;
    }
    // e.g. 00 00 01 E0 read with size 4 gives 480.
    bool bigEndian(int size, std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < size; ++i) {
            std::uint8_t b = 0;
            if (!byte(b)) {
                return false;
            }
            out = out << 8 | b;
        }
        return true;
    }
    /// A variable-length quantity: at most four bytes, seven bits each.
    bool quantity(std::uint32_t& out) {
        // e.g. 81 48 gives 1 << 7 | 0x48 = 200. Four bytes that all have the top bit set leave the
        // loop with false, so values stay below 2^28.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!byte(b)) {
                return false;
            }
            out = out << 7 | (b & 0x7Fu);
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    bool take(std::size_t count, std::span<const std::uint8_t>& out) {
        // Comparing with left() instead of adding to m_at keeps a huge count from wrapping.
        if (count > left()) {
            return false;
        }
        out = m_bytes.subspan(m_at, count);
        m_at += count;
        return true;
    }

  private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Program change and channel pressure take one data byte, every other channel status two.
int dataBytes(std::uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 1;
        default:
            return 2;
    }
}

/// Reads one track chunk's events; the reason when it is broken.
template <class Sink>
const char* readTrack(std::span<const std::uint8_t> chunk, Sink& sink) {
    Reader in(chunk);
    // Deltas below 2^28 summed in 64 bits cannot wrap.
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    // A system-exclusive message that goes on in packets: whether one is open, its bytes so far,
    // its last byte, and whether a byte between its F0 and that last one is not a data byte.
    bool open = false;
    std::size_t gathered = 0;
    std::uint8_t last = 0;
    bool broken = false;
    while (!in.atEnd()) {
        std::uint32_t delta = 0;
        if (!in.quantity(delta)) {
            // A quantity cut off by the end is a truncation; one that ran to four continued bytes
            // is broken.
            return in.atEnd() ? TRUNCATED : BROKEN_EVENT;
        }
        tick += delta;
        const auto at = static_cast<double>(tick);
        std::uint8_t status = 0;
        if (!in.peek(status)) {
            return TRUNCATED;
        }
        // Running status: the byte was only peeked, so it is read below as the first data byte.
        if (status < 0x80) {
            if (running == 0) {
                return BROKEN_EVENT;  // data with no status before it
            }
            status = running;
        } else {
            in.byte(status);
        }
        if (status < 0xF0) {
            // Only channel statuses set running status; system-exclusive and meta events clear it.
            running = status;
            std::array<std::uint8_t, 3> message{status};
            const int size = 1 + dataBytes(status);
            for (int i = 1; i < size; ++i) {
                if (!in.byte(message[static_cast<std::size_t>(i)])) {
                    return TRUNCATED;
                }
                if (message[static_cast<std::size_t>(i)] > 0x7F) {
                    return BROKEN_EVENT;
                }
            }
            // e.g. C0 05 is passed on as two bytes.
            sink.message(at, std::span(message).first(static_cast<std::size_t>(size)));
        } else if (status == SYSEX || status == SYSEX_PACKET) {
            running = 0;
            std::uint32_t length = 0;
            std::span<const std::uint8_t> data;
            if (!in.quantity(length) || !in.take(length, data)) {
                return TRUNCATED;
            }
            // A new F0 resets the packet state; gathered counts the F0 itself.
            if (status == SYSEX) {
                sink.sysexStart();
                open = true;
                gathered = 1;
                last = SYSEX;
                broken = false;
            } else if (!open) {
                // Skipped before the count check, as no event is added.
                continue;  // an escape (bytes sent as they are): not a message we take
            }
            if (!data.empty()) {
                // The F0 that begins the message is no byte between; a last byte becomes one.
                broken = broken || (gathered > 1 && last > 0x7F) ||
                         std::any_of(data.begin(), data.end() - 1,
                                     [](std::uint8_t b) { return b > 0x7F; });
                gathered += data.size();
                last = data.back();
                sink.sysexAppend(data);
            }
            // An F0 packet with no data leaves last at F0, so it waits for packets too.
            if (last != SYSEX_PACKET) {
                continue;  // more packets to come
            }
            if (broken) {
                // A broken message is refused only once its final F7 has arrived.
                return BROKEN_EVENT;
            }
            open = false;
            sink.sysexDone(at);
        } else if (status == META) {
            running = 0;
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            std::span<const std::uint8_t> data;
            if (!in.byte(type) || !in.quantity(length) || !in.take(length, data)) {
                return TRUNCATED;
            }
            if (type == META_TEMPO) {
                if (length != 3) {
                    return BROKEN_EVENT;
                }
                const std::uint32_t tempo =
                    static_cast<std::uint32_t>(data[0] << 16 | data[1] << 8 | data[2]);
                sink.tempo(at, tempo == 0 ? 1 : tempo);
            } else if (type == META_END_OF_TRACK) {
                sink.endOfTrack(at);
            } else {
                continue;
            }
        } else {
            return BROKEN_EVENT;  // a system common or real-time status has no place in a file
        }
        // Both passes meet this check at the same event, so the storing pass never exceeds the
        // counted size.
        if (sink.count() > MIDI_FILE_MOST_EVENTS) {
            return TOO_LARGE;
        }
    }
    if (open) {
        // Bytes already given by sysexAppend are withdrawn through sysexDrop.
        sink.sysexDrop();  // a message whose last packet never came
    }
    return nullptr;
}

/// Reads the tracks from just after the header; the reason when one is broken.
template <class Sink>
const char* readTracks(Reader in, std::uint32_t trackCount, Sink& sink) {
    std::uint32_t found = 0;
    // Counts only MTrk chunks and stops after trackCount of them; bytes after the last are never
    // read, and a file with fewer chunks is truncated.
    while (found < trackCount) {
        std::span<const std::uint8_t> chunkId;
        std::uint32_t length = 0;
        std::span<const std::uint8_t> chunk;
        if (!in.take(4, chunkId) || !in.bigEndian(4, length) || !in.take(length, chunk)) {
            return TRUNCATED;
        }
        if (std::memcmp(chunkId.data(), "MTrk", 4) != 0) {
            // take() has already moved past the whole chunk.
            continue;  // a chunk of another kind: passed over, as the format asks
        }
        if (const char* reason = readTrack(chunk, sink)) {
            return reason;
        }
        ++found;
    }
    return nullptr;
}

}  // namespace

std::variant<MidiFile, MidiFileError> readMidiFile(std::span<const std::uint8_t> bytes) {
    // Checked first, so an oversized buffer is never walked.
    if (bytes.size() > MIDI_FILE_MOST_BYTES) {
        return MidiFileError{TOO_LARGE};
    }
    Reader in(bytes);
    std::span<const std::uint8_t> id;
    std::uint32_t headerLength = 0;
    if (!in.take(4, id) || std::memcmp(id.data(), "MThd", 4) != 0 ||
        !in.bigEndian(4, headerLength) || headerLength < 6) {
        return MidiFileError{NOT_A_MIDI_FILE};
    }
    std::uint32_t format = 0;
    std::uint32_t trackCount = 0;
    std::uint32_t division = 0;
    std::span<const std::uint8_t> rest;
    if (!in.bigEndian(2, format) || !in.bigEndian(2, trackCount) || !in.bigEndian(2, division) ||
        !in.take(headerLength - 6, rest)) {
        return MidiFileError{TRUNCATED};
    }
    // Format 2 gets its own reason; higher formats are not MIDI files.
    if (format == 2) {
        return MidiFileError{FORMAT_2};
    }
    if (format > 2) {
        return MidiFileError{NOT_A_MIDI_FILE};
    }
    if (trackCount == 0) {
        return MidiFileError{NO_TRACKS};
    }
    // Seconds a tick: by the tempo for ticks a quarter note, fixed for an SMPTE division.
    double smpteTick = 0.0;
    if ((division & 0x8000) != 0) {
        // The high byte is minus the frames a second as a signed byte, the low byte ticks a frame.
        // e.g. 0xE728 is 25 frames of 40 ticks, 1/1000 s a tick. 29 stands for 30000/1001 frames a
        // second.
        const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const unsigned ticksPerFrame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0) {
            return MidiFileError{BAD_DIVISION};
        }
        const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
        smpteTick = 1.0 / (framesPerSecond * ticksPerFrame);
    } else if (division == 0) {
        // Zero ticks a quarter note would divide by zero below.
        return MidiFileError{BAD_DIVISION};
    }

    EventCounting counted;
    // `in` is passed by value, so the storing pass starts from the same chunk as the counting
    // pass.
    if (const char* reason = readTracks(in, trackCount, counted)) {
        return MidiFileError{reason};
    }
    MidiFile file;
    file.format = static_cast<int>(format);
    file.tracks = static_cast<int>(trackCount);
    auto& events = MidiFileEventsAccess::events(file.events);
    const auto& longBytes = MidiFileEventsAccess::longBytes(file.events);
    {
        EventStoring storing(file.events, counted.count(), counted.longBytes());
        if (const char* reason = readTracks(in, trackCount, storing)) {
            return MidiFileError{reason};
        }
    }
    // Format 1 tracks are stored one after another, so events of different tracks must be merged
    // by tick.
    sortInOrderOfPlay(events);

    // Ticks become seconds; tempos and the ends of tracks leave the list, which closes up.
    std::uint32_t tempo = DEFAULT_TEMPO;
    bool tempoSeen = false;
    double lastTick = 0.0;
    double seconds = 0.0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        MidiFileEventsAccess::Stored event = events[i];
        const double tickLength =
            smpteTick > 0.0 ? smpteTick : tempo / 1e6 / static_cast<double>(division);
        seconds += (event.seconds - lastTick) * tickLength;
        lastTick = event.seconds;
        // A tempo mark holds its value in the machine's byte order. Only a first tempo at tick 0
        // becomes firstTempo.
        if (event.size == EventStoring::TEMPO_MARK) {
            std::uint32_t changed = 0;
            std::memcpy(&changed, event.data.data(), sizeof changed);
            if (!tempoSeen && event.seconds == 0.0) {
                file.firstTempo = changed;
            }
            tempoSeen = true;
            tempo = changed;
            continue;
        }
        // Set on every event that is not a tempo, so it ends as the time of the last such event, a
        // track's end included.
        file.lengthSeconds = seconds;
        if (event.size == 0) {
            continue;  // the end of a track
        }
        std::uint8_t status = event.data[0];
        // A longer message's data holds its offset in longBytes, where its status byte is.
        if (event.size > MidiFileEventsAccess::INLINE_BYTES) {
            std::uint32_t at = 0;
            std::memcpy(&at, event.data.data(), sizeof at);
            status = longBytes[at];
        }
        if (status < 0xF0) {
            // Only channel messages count, e.g. 0x92 sets bit 2, channel 3.
            file.channels |= static_cast<std::uint16_t>(1u << (status & 0x0F));
        }
        event.seconds = seconds;
        // kept never passes i, so the list closes up in place over entries already read.
        events[kept++] = event;
    }
    events.resize(kept);
    return file;
}

}  // namespace tonvel
