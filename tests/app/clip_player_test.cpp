/*
 * Tests readPcmWave and ClipPlayer. WAVE files are built in memory byte by byte and checked for
 * which ones are accepted. A clip is then played through a test sound server, and the recording is
 * searched for runs of sound to check timing and restarts. A last test points the player at a
 * server that does not exist and at a clip that could not be read.
 */
#include "ui/clip_player.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "support/audio_analysis.h"
#include "support/child_process.h"
#include "support/pulse_server.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Every built wave uses this rate, while the recording is read back at 44100, so the timings
// compare seconds, not sample counts.
constexpr int RATE = 22050;

// Little-endian, lowest byte first: put(out, 0x1234, 2) pushes 0x34 then 0x12.
void put(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void putTag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

/// A WAVE file: the format chunk, any chunks given, then the samples.
Bytes wave(const Bytes& samples, int bits = 16, int channels = 1, const Bytes& between = {}) {
    Bytes out;
    out.reserve(44 + between.size() + samples.size());
    putTag(out, "RIFF");
    // The RIFF size counts from "WAVE": 4 bytes of "WAVE", 24 for the fmt chunk with its header
    // and 8 for the data header make 36, plus any chunks between and the samples.
    put(out, static_cast<std::uint32_t>(36 + between.size() + samples.size()), 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(channels), 2);
    put(out, RATE, 4);
    // The byte rate: 22050 × 1 channel × 16 bits / 8 = 44100 for the default wave.
    put(out, static_cast<std::uint32_t>(RATE * channels * bits / 8), 4);
    put(out, static_cast<std::uint32_t>(channels * bits / 8), 2);
    put(out, static_cast<std::uint32_t>(bits), 2);
    out.insert(out.end(), between.begin(), between.end());
    putTag(out, "data");
    put(out, static_cast<std::uint32_t>(samples.size()), 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

/// A steady 440 Hz tone of the length given.
Bytes tone(double seconds) {
    Bytes out;
    // 0.01 s gives 220 samples, that is 440 bytes.
    const int count = static_cast<int>(seconds * RATE);
    for (int i = 0; i < count; ++i) {
        const double v = 0.3 * std::sin(2 * M_PI * 440.0 * i / RATE);
        // The 0.3 amplitude keeps peaks near 9830. Going through int16_t writes negative values as
        // their two's complement low bytes.
        put(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 32767)), 2);
    }
    return out;
}

TEST(ClipPlayer, ReadsSixteenBitPcmWavesAndRefusesEverythingElse) {
    const Bytes samples = tone(0.01);
    Bytes list;
    putTag(list, "LIST");
    put(list, 3, 4);
    // The chunk declares 3 bytes but 4 follow, so the reader must skip the pad byte to find "data"
    // where it starts.
    list.insert(list.end(), {'a', 'b', 'c', 0});  // an odd size, padded to even
    const auto plain = readPcmWave(wave(samples));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->sampleRate, RATE);
    EXPECT_EQ(plain->channels, 1);
    EXPECT_EQ(plain->samples, samples);
    const auto withList = readPcmWave(wave(samples, 16, 1, list));
    ASSERT_TRUE(withList.has_value());
    EXPECT_EQ(withList->samples, samples);

    Bytes truncated = wave(samples);
    truncated.resize(truncated.size() - 10);
    Bytes notWave = wave(samples);
    // Byte 8 is the first letter of the "WAVE" tag.
    notWave[8] = 'X';
    const Bytes whole = wave(samples);
    // 36 bytes hold the RIFF header and the fmt chunk but no data chunk header.
    const Bytes headerOnly(whole.begin(), whole.begin() + 36);
    const std::vector<std::pair<const char*, Bytes>> refused{
        {"8-bit", wave(samples, 8)},   {"cut short", truncated},
        {"not WAVE", notWave},         {"empty", {}},
        {"no data chunk", headerOnly},
    };
    for (const auto& [name, file] : refused) {
        EXPECT_FALSE(readPcmWave(file).has_value()) << name;
    }
}

/// Where sound is in a recording: runs of samples not zero, apart by at least `apart` seconds.
std::vector<std::pair<double, double>> soundRuns(const test::Sound& sound, double apart) {
    std::vector<std::pair<double, double>> runs;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        if (sound.samples[i] == 0.0f) {
            continue;
        }
        const double t = static_cast<double>(i) / sound.sampleRate;
        // A sample more than `apart` seconds after the last run's end starts a new run. Shorter
        // silences, such as the tone's zero crossings, stay inside the run.
        if (runs.empty() || t - runs.back().second > apart) {
            runs.emplace_back(t, t);
        }
        runs.back().second = t;
    }
    return runs;
}

TEST(ClipPlayer, PlaysThroughTheSoundServerAndACallWhileItPlaysStartsItOver) {
    test::PulseServer pulse;
    if (!pulse.start()) {
        GTEST_SKIP() << pulse.failure();
    }
    const std::string raw = (fs::temp_directory_path() / "tonvel-clip-test.raw").string();
    auto recorder = pulse.record(raw);
    // Playing starts only once the recorder has written something, so the start of the first clip
    // is not lost.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(raw) && fs::file_size(raw) > 0; }, 5s));
    {
        ClipPlayer player(readPcmWave(wave(tone(1.0))));
        player.play();
        std::this_thread::sleep_for(500ms);
        // The first play is at 0 s and the restart at 0.5 s, so sound lasts until 1.5 s. The third
        // play at 2.5 s gives the second run of 1.0 s, 2.5 s after the first one began.
        player.play();  // starts over: the sound lasts 1.5 s in all
        std::this_thread::sleep_for(2s);
        player.play();  // after the end: plays again
        std::this_thread::sleep_for(1500ms);
    }
    recorder->stop(SIGINT);
    const test::Sound sound = test::readRawPcm16(raw, 44100);
    fs::remove(raw);

    const auto runs = soundRuns(sound, 0.3);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].second - runs[0].first, 1.5, 0.15);
    EXPECT_NEAR(runs[1].second - runs[1].first, 1.0, 0.1);
    EXPECT_NEAR(runs[1].first - runs[0].first, 2.5, 0.2);
    // One clip at a time: where the first would have gone on, only the second is heard.
    const double start = runs[0].first;
    const double alone = sound.slice(start + 0.1, start + 0.4).rms();
    const double after = sound.slice(start + 0.7, start + 0.95).rms();
    // The window from 0.1 to 0.4 s holds only the first clip, and the one from 0.7 to 0.95 s lies
    // after the restart. If both clips were mixed there, the second window's level would exceed
    // the first's and the ratio would move away from 1.
    EXPECT_NEAR(after / alone, 1.0, 0.15);
}

TEST(ClipPlayer, WithNoSoundServerStaysSilentAndEndsAtOnce) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tonvel-no-server", 1);
    const auto started = std::chrono::steady_clock::now();
    {
        ClipPlayer player(readPcmWave(wave(tone(1.0))));
        player.play();
        player.play();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ::unsetenv("PULSE_SERVER");
    // A clip that could not be read plays nothing and starts no thread.
    ClipPlayer none(std::nullopt);
    none.play();
}

}  // namespace
}  // namespace tonvel
