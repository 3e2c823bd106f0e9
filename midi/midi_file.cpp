#include "midi/midi_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "midi/translatable.h"

namespace tonvel {

namespace {

// The reasons a file is refused, as the box says them.
constexpr const char* NOT_A_MIDI_FILE =
    QT_TRANSLATE_NOOP("MidiFile", "MIDI ファイルではありません");
constexpr const char* FORMAT_2 = QT_TRANSLATE_NOOP(
    "MidiFile", "フォーマット 2 (独立したトラックの並び) の MIDI ファイルは再生できません");
constexpr const char* TRUNCATED = QT_TRANSLATE_NOOP("MidiFile", "ファイルが途中で切れています");
constexpr const char* BROKEN_EVENT = QT_TRANSLATE_NOOP("MidiFile", "壊れたイベントがあります");
constexpr const char* BAD_DIVISION = QT_TRANSLATE_NOOP("MidiFile", "時間の単位が正しくありません");
constexpr const char* TOO_LARGE = QT_TRANSLATE_NOOP("MidiFile", "ファイルが大きすぎます");
constexpr const char* NO_TRACKS = QT_TRANSLATE_NOOP("MidiFile", "トラックがありません");

constexpr std::uint8_t SYSEX = 0xF0;
constexpr std::uint8_t SYSEX_PACKET = 0xF7;
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint32_t DEFAULT_TEMPO = 500000;

/// An event of one track before the tracks are merged: its tick, the track, and either a
/// message or a tempo.
struct TrackEvent {
    std::uint64_t tick = 0;
    std::uint32_t track = 0;
    std::uint32_t order = 0;
    std::vector<std::uint8_t> bytes;  // empty for a tempo or the end of a track
    std::optional<std::uint32_t> tempo;
};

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
const char* readTrack(std::span<const std::uint8_t> chunk, std::uint32_t track,
                      std::vector<TrackEvent>& events) {
    Reader in(chunk);
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    std::uint32_t order = 0;
    std::vector<std::uint8_t> packets;  // a system-exclusive message that goes on in packets
    while (!in.atEnd()) {
        std::uint32_t delta = 0;
        if (!in.quantity(delta)) {
            return in.atEnd() ? TRUNCATED : BROKEN_EVENT;
        }
        tick += delta;
        std::uint8_t status = 0;
        if (!in.peek(status)) {
            return TRUNCATED;
        }
        TrackEvent event;
        event.tick = tick;
        event.track = track;
        if (status < 0x80) {
            if (running == 0) {
                return BROKEN_EVENT;  // data with no status before it
            }
            status = running;
        } else {
            in.byte(status);
        }
        if (status < 0xF0) {
            running = status;
            event.bytes.push_back(status);
            for (int i = 0; i < dataBytes(status); ++i) {
                std::uint8_t data = 0;
                if (!in.byte(data)) {
                    return TRUNCATED;
                }
                if (data > 0x7F) {
                    return BROKEN_EVENT;
                }
                event.bytes.push_back(data);
            }
        } else if (status == SYSEX || status == SYSEX_PACKET) {
            running = 0;
            std::uint32_t length = 0;
            std::span<const std::uint8_t> data;
            if (!in.quantity(length) || !in.take(length, data)) {
                return TRUNCATED;
            }
            if (status == SYSEX) {
                packets.assign(1, SYSEX);
            } else if (packets.empty()) {
                continue;  // an escape (bytes sent as they are): not a message we take
            }
            packets.insert(packets.end(), data.begin(), data.end());
            if (packets.back() != SYSEX_PACKET) {
                continue;  // more packets to come
            }
            if (std::any_of(packets.begin() + 1, packets.end() - 1,
                            [](std::uint8_t b) { return b > 0x7F; })) {
                return BROKEN_EVENT;
            }
            event.bytes = std::move(packets);
            packets.clear();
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
                event.tempo = tempo == 0 ? 1 : tempo;
            } else if (type != META_END_OF_TRACK) {
                continue;
            }
        } else {
            return BROKEN_EVENT;  // a system common or real-time status has no place in a file
        }
        event.order = order++;
        events.push_back(std::move(event));
        if (events.size() > MIDI_FILE_MOST_EVENTS) {
            return TOO_LARGE;
        }
    }
    return nullptr;
}

}  // namespace

std::variant<MidiFile, MidiFileError> readMidiFile(std::span<const std::uint8_t> bytes) {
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
        const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const unsigned ticksPerFrame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0) {
            return MidiFileError{BAD_DIVISION};
        }
        const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
        smpteTick = 1.0 / (framesPerSecond * ticksPerFrame);
    } else if (division == 0) {
        return MidiFileError{BAD_DIVISION};
    }

    std::vector<TrackEvent> events;
    std::uint32_t found = 0;
    while (found < trackCount) {
        std::span<const std::uint8_t> chunkId;
        std::uint32_t length = 0;
        std::span<const std::uint8_t> chunk;
        if (!in.take(4, chunkId) || !in.bigEndian(4, length) || !in.take(length, chunk)) {
            return MidiFileError{TRUNCATED};
        }
        if (std::memcmp(chunkId.data(), "MTrk", 4) != 0) {
            continue;  // a chunk of another kind: passed over, as the format asks
        }
        if (const char* reason = readTrack(chunk, found, events)) {
            return MidiFileError{reason};
        }
        ++found;
    }

    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
        if (a.tick != b.tick) {
            return a.tick < b.tick;
        }
        return a.track != b.track ? a.track < b.track : a.order < b.order;
    });

    MidiFile file;
    file.format = static_cast<int>(format);
    file.tracks = static_cast<int>(trackCount);
    std::uint32_t tempo = DEFAULT_TEMPO;
    bool tempoSeen = false;
    std::uint64_t lastTick = 0;
    double seconds = 0.0;
    for (TrackEvent& event : events) {
        const double tick =
            smpteTick > 0.0 ? smpteTick : tempo / 1e6 / static_cast<double>(division);
        seconds += static_cast<double>(event.tick - lastTick) * tick;
        lastTick = event.tick;
        if (event.tempo) {
            if (!tempoSeen && event.tick == 0) {
                file.firstTempo = *event.tempo;
            }
            tempoSeen = true;
            tempo = *event.tempo;
            continue;
        }
        file.lengthSeconds = seconds;
        if (event.bytes.empty()) {
            continue;  // the end of a track
        }
        if (event.bytes.front() < 0xF0) {
            file.channels |= static_cast<std::uint16_t>(1u << (event.bytes.front() & 0x0F));
        }
        file.events.push_back({seconds, std::move(event.bytes)});
    }
    return file;
}

}  // namespace tonvel
