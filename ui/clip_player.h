#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "ui/services.h"

struct pa_simple;

namespace tonvel {

/// 16-bit PCM samples and their format, as a WAVE file holds them.
struct PcmClip {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::uint8_t> samples;  // little-endian 16-bit, channels interleaved
};

/// The clip in a RIFF WAVE file of 16-bit PCM; nothing for anything else.
std::optional<PcmClip> readPcmWave(std::span<const std::uint8_t> file);

/// Plays a clip through the sound server (PulseAudio, or PipeWire's service of the same
/// protocol) on a thread of its own, made at the first call. Without a server it stays silent;
/// a call while the clip plays starts it again from its beginning.
class ClipPlayer final : public SoundPlayer {
  public:
    explicit ClipPlayer(std::optional<PcmClip> clip);
    ~ClipPlayer() override;
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    void play() override;

  private:
    void run();
    /// Writes the clip to an open stream: false when a new call or the end came in between.
    bool playThrough(pa_simple* stream, unsigned& served);

    std::optional<PcmClip> m_clip;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned m_requests = 0;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace tonvel
