// The built-in synthesizer sounding into a JACK server of the test's own, its sound recorded by a
// client of the test's.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_file_player.h"
#include "midi/synth/synth_backend.h"
#include "midi/system_driver.h"
#include "support/audio_analysis.h"
#include "support/child_process.h"
#include "support/jack_server.h"

namespace tonvel::synth {
namespace {

constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

/// A client with one audio input that keeps what comes, up to a minute of it, from the first
/// period on. Its process callback takes no lock.
class AudioRecorder {
  public:
    AudioRecorder() {
        m_client = jack_client_open("recorder", JackNoStartServer, nullptr);
        if (m_client == nullptr) {
            return;
        }
        m_samples.resize(static_cast<std::size_t>(jack_get_sample_rate(m_client)) * 60);
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &AudioRecorder::process, this);
        if (m_port == nullptr || jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~AudioRecorder() {
        if (m_client != nullptr) {
            jack_client_close(m_client);
        }
    }
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    bool ok() const { return m_client != nullptr; }
    /// Records the first audio output of another client.
    bool listenTo(const std::string& notMine) {
        const char** ports =
            jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        bool connected = false;
        for (const char** port = ports; port != nullptr && *port != nullptr && !connected; ++port) {
            const std::string name = *port;
            if (name.rfind(notMine, 0) != 0 && name.rfind("system:", 0) != 0) {
                connected = jack_connect(m_client, *port, jack_port_name(m_port)) == 0;
            }
        }
        jack_free(static_cast<void*>(ports));
        return connected;
    }
    test::Sound sound() const {
        test::Sound sound;
        sound.sampleRate = static_cast<int>(jack_get_sample_rate(m_client));
        sound.samples.assign(m_samples.begin(),
                             m_samples.begin() + static_cast<std::ptrdiff_t>(
                                                     m_written.load(std::memory_order_acquire)));
        return sound;
    }

  private:
    static int process(jack_nframes_t frames, void* self) {
        auto* recorder = static_cast<AudioRecorder*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder->m_port, frames));
        const std::size_t at = recorder->m_written.load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(frames, recorder->m_samples.size() - at);
        std::copy(in, in + n, recorder->m_samples.begin() + static_cast<std::ptrdiff_t>(at));
        recorder->m_written.store(at + n, std::memory_order_release);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<float> m_samples;
    std::atomic<std::size_t> m_written{0};
};

class SynthDeviceOverJack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("jackd") || !std::filesystem::exists(SMALL_SOUND_FONT)) {
            GTEST_SKIP() << "jackd (Debian: jackd2) or the test SoundFont is not installed";
        }
    }
    test::JackServer server;
};

// The server stands still for 300 ms in the middle of a file (an xrun, as a machine that hangs a
// moment makes one): the notes that fell due meanwhile sound after it at their own distances, and
// the file goes on at its own tempo from where the sound stood.
TEST_F(SynthDeviceOverJack, AfterTheSoundStoodStillTheFileGoesOnAtItsOwnTempo) {
    ASSERT_TRUE(server.start());
    AudioRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    auto driver =
        driverOver(makeSynthBackend(SynthConfig{SMALL_SOUND_FONT, {{"audio.driver", "jack"}}}));
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.listenTo("recorder:"));
    // Claves on the drum part, dry, at gaps that fall anywhere in a period.
    MidiFile file;
    file.channels = 1u << 9;
    file.events.add(0.0, {0xB9, 91, 0});
    std::vector<double> due{0.05};
    for (int i = 0; i < 14; ++i) {
        due.push_back(due.back() + 0.2 + 0.0137 * (i % 4));
    }
    for (const double at : due) {
        file.events.add(at, {0x99, 75, 120});
        file.events.add(at + 0.02, {0x89, 75, 0});
    }
    file.lengthSeconds = file.events.back().seconds;
    driver->shortMessage(handle, shortMessageWord(0xB9, 91, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the SoundFont is in

    PartsInPlay parts;
    std::atomic<bool> done{false};
    MidiFilePlayer player(*driver, parts, nullptr, [&] { done = true; });
    player.load(file);
    player.outputOpened(handle);
    player.play({});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    server.freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.thaw();
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::vector<double> heard = test::onsets(recorder.sound());
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(heard.size(), due.size());
    const double period = server.periodFrames() / static_cast<double>(server.sampleRate());
    double worst = 0.0;
    for (std::size_t i = 1; i < due.size(); ++i) {
        const double wanted = due[i] - due[i - 1];
        EXPECT_NEAR(heard[i] - heard[i - 1], wanted, std::max(0.01 * wanted, period))
            << "note " << i;
        worst = std::max(worst, std::abs(heard[i] - heard[i - 1] - wanted));
    }
    std::printf("worst inter-onset error: %.2f ms\n", worst * 1000.0);
}

}  // namespace
}  // namespace tonvel::synth
