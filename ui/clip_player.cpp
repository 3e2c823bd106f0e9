/*
 * Reads a 16-bit PCM clip out of a RIFF WAVE file's bytes and plays it through the PulseAudio
 * simple API on a worker thread. play() counts a request under the mutex and wakes the thread,
 * starting it on the first call. run() opens one stream per batch of requests, and playThrough()
 * writes the clip in short pieces, checking the count between them.
 */
#include "ui/clip_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tonvel {

namespace {

constexpr int PCM_FORMAT = 1;
constexpr int BITS = 16;
// The server's buffer: short, so that a new call is heard at once and the end comes soon
// after the last sample.
constexpr int BUFFER_MS = 100;
// A piece written at a time: between pieces the thread looks for a new call.
constexpr int PIECE_MS = 20;

// Assembles a little-endian unsigned value from size bytes starting at at; callers keep at+size
// within the span, and size is at most 4.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    return value;
}

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::optional<PcmClip> readPcmWave(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || !tagAt(file, 0, "RIFF") || !tagAt(file, 8, "WAVE")) {
        return std::nullopt;
    }
    PcmClip clip;
    bool haveFormat = false;
    std::size_t at = 12;
    // A chunk needs an 8-byte header of tag and size; at never passes the file size, so the
    // subtraction cannot wrap.
    while (file.size() - at >= 8) {
        const std::size_t size = le(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (size > file.size() - body) {
            return std::nullopt;
        }
        if (tagAt(file, at, "fmt ") && size >= 16) {
            // Only format tag 1 with 16 bits per sample (offset 14) is taken; channels and rate
            // must be positive before a data chunk counts.
            if (le(file, body, 2) != PCM_FORMAT || le(file, body + 14, 2) != BITS) {
                return std::nullopt;
            }
            clip.channels = static_cast<int>(le(file, body + 2, 2));
            clip.sampleRate = static_cast<int>(le(file, body + 4, 4));
            haveFormat = clip.channels > 0 && clip.sampleRate > 0;
        } else if (tagAt(file, at, "data") && haveFormat) {
            // The data is cut to whole frames: with 2 channels a frame is 4 bytes, so a 10-byte
            // chunk keeps 8.
            const std::size_t frameSize = static_cast<std::size_t>(clip.channels) * 2;
            const auto first = file.begin() + static_cast<std::ptrdiff_t>(body);
            clip.samples.assign(first,
                                first + static_cast<std::ptrdiff_t>(size - size % frameSize));
            return clip;
        }
        at = body + size + size % 2;  // chunks are padded to even sizes
        // A padding byte that would lie past the end stops the walk instead of leaving at beyond
        // the data.
        if (at > file.size()) {
            break;
        }
    }
    return std::nullopt;
}

ClipPlayer::ClipPlayer(std::optional<PcmClip> clip) : m_clip(std::move(clip)) {}

// The flag is set under the lock before notifying, so the waiting thread cannot miss it; the join
// then waits for the stream to be freed.
ClipPlayer::~ClipPlayer() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ClipPlayer::play() {
    if (!m_clip || m_clip->samples.empty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        ++m_requests;
    }
    // The sound server is only asked for when the clip is wanted.
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void ClipPlayer::run() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(m_clip->sampleRate),
                                static_cast<std::uint8_t>(m_clip->channels)};
    // At 44100 Hz stereo, 176400 bytes per second give 176 per ms and a target length of 17600
    // bytes; the fields set to all bits take the server's default.
    const auto bytesPerMs = static_cast<std::uint32_t>(pa_bytes_per_second(&format) / 1000);
    const std::uint32_t unset = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr buffer{unset, bytesPerMs * BUFFER_MS, unset, unset, unset};
    unsigned served = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || m_requests != served; });
            if (m_quit) {
                return;
            }
            // Taking the current count as served folds any number of calls made while idle into
            // one playing.
            served = m_requests;
        }
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Tonvel", PA_STREAM_PLAYBACK, nullptr, "chime",
                                          &format, nullptr, &buffer, &error);
        if (stream == nullptr) {
            // No sound server: the call is passed over, silently as the clip would have been.
            continue;
        }
        // Drain waits for the buffered end only when the whole clip was written; on quit or a
        // failed write the stream is freed at once.
        if (playThrough(stream, served)) {
            pa_simple_drain(stream, &error);
        }
        pa_simple_free(stream);
    }
}

bool ClipPlayer::playThrough(pa_simple* stream, unsigned& served) {
    const std::vector<std::uint8_t>& samples = m_clip->samples;
    const std::size_t frame = static_cast<std::size_t>(m_clip->channels) * 2;
    // Each piece is at least one frame: at 40 Hz mono, 40*2*20/1000 gives 1 byte, which is raised
    // to the 2-byte frame.
    const std::size_t piece =
        std::max(frame, static_cast<std::size_t>(m_clip->sampleRate) * frame * PIECE_MS / 1000);
    std::size_t at = 0;
    while (at < samples.size()) {
        bool again = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_quit) {
                return false;
            }
            again = m_requests != served;
            served = m_requests;
        }
        if (again) {
            // Called again: what is buffered goes, and the clip starts over.
            int error = 0;
            pa_simple_flush(stream, &error);
            at = 0;
        }
        const std::size_t size = std::min(piece, samples.size() - at);
        int error = 0;
        if (pa_simple_write(stream, samples.data() + at, size, &error) < 0) {
            return false;
        }
        at += size;
    }
    return true;
}

}  // namespace tonvel
