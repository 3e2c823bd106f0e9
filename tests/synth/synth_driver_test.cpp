#include "midi/synth/synth_backend.h"
#include "midi/system_driver.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_file_player.h"
#include "support/audio_analysis.h"
#include "support/child_process.h"
#include "support/expected.h"
#include "support/heap_watch.h"
#include "support/midi_file_builder.h"
#include "support/pulse_server.h"
#include "tuning/tuning_format.h"

namespace tonvel::synth {
namespace {

namespace fs = std::filesystem;

constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class SynthDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(SMALL_SOUND_FONT)) {
            GTEST_SKIP() << "the test SoundFont " << SMALL_SOUND_FONT << " is not installed";
        }
        m_wav = fs::temp_directory_path() / ("tonvel-synth-" + std::to_string(::getpid()) + ".wav");
    }
    void TearDown() override { fs::remove(m_wav); }

    std::unique_ptr<MidiOutDriver> device(std::map<std::string, std::string> settings) {
        return driverOver(makeSynthBackend(SynthConfig{SMALL_SOUND_FONT, std::move(settings)}));
    }

    fs::path m_wav;
};

TEST_F(SynthDevice, IsOneNamedDeviceThatPlaysThroughItsAudioOutput) {
    auto driver = device({{"audio.driver", "file"}, {"audio.file.name", m_wav.string()}});
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->deviceCount(), 1u);
    std::string name;
    ASSERT_EQ(driver->productName(0, name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "内蔵GSシンセサイザー");
    EXPECT_LE(name.size(), 31u);

    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    MidiOutHandle second = 0;
    EXPECT_EQ(driver->open(second, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(driver->shortMessage(handle, shortMessageWord(0x90, 69, 100)), MMSYSERR_NOERROR);

    const std::vector<std::uint8_t>& reset = test::GS_RESET_BYTES;
    MidiHeader header{reset.data(), 11, 0};
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MIDIERR_UNPREPARED);
    EXPECT_EQ(driver->prepareHeader(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(driver->reset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);

    // A closed handle names no device.
    EXPECT_EQ(driver->shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_INVALHANDLE);
    EXPECT_GT(fs::file_size(m_wav), 44u) << "the file output received sound";

    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR) << "the device opens again";
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
}

// Reads the file output's raw 16-bit stereo as mono.

/// Lets the device play 600 ms, closes it and reads its file output from the first sound on
/// (nothing when it stayed silent).
test::Sound playedFromItsOnset(std::unique_ptr<MidiOutDriver>& driver, MidiOutHandle handle,
                               const fs::path& wav) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    driver.reset();
    test::Sound sound = test::readRawStereo(wav.string());
    const auto first = std::find_if(sound.samples.begin(), sound.samples.end(),
                                    [](float v) { return std::abs(v) > 0.001f; });
    sound.samples.erase(sound.samples.begin(), first);
    return sound;
}

TEST_F(SynthDevice, WhatIsSentWhileTheSoundFontIsReadPlaysAfterTheResetInItsOrder) {
    // The General MIDI SoundFont where it is installed: it takes the longest to read.
    const std::string soundFont = fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")
                                      ? "/usr/share/sounds/sf2/FluidR3_GM.sf2"
                                      : SMALL_SOUND_FONT;
    auto driver = driverOver(makeSynthBackend(SynthConfig{soundFont,
                                                          {{"audio.driver", "file"},
                                                           {"audio.file.name", m_wav.string()},
                                                           {"audio.file.type", "raw"}}}));
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    // Part 1's A 30 cents down, then A4: the tuning holds only if it came after the module's
    // own reset and before the note.
    std::vector<std::uint8_t> body;
    body.reserve(15);
    for (const std::uint8_t byte : {0x40, 0x11, 0x40}) {
        body.push_back(byte);
    }
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        body.push_back(pitchClass == 9 ? 64 - 30 : 64);
    }
    const std::vector<std::uint8_t> tuning = test::gsDataSet(body);
    MidiHeader header{tuning.data(), static_cast<std::uint32_t>(tuning.size()), 0};
    ASSERT_EQ(driver->prepareHeader(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
    ASSERT_EQ(driver->shortMessage(handle, shortMessageWord(0x90, 69, 100)), MMSYSERR_NOERROR);
    const test::Sound sound = playedFromItsOnset(driver, handle, m_wav);
    ASSERT_FALSE(sound.samples.empty()) << "the note sounded";
    const double heard = sound.slice(0.1, 0.4).peakFrequency(420, 460);
    EXPECT_NEAR(test::cents(440.0, heard), -30.0, 1.5);
}

// The module runs the GS effects the engine lacks: a part's delay send echoes it, as sent
// through the device.
TEST_F(SynthDevice, APartsDelaySendIsHeardThroughTheDevice) {
    auto echo = [&](std::uint8_t send) {
        auto driver = device({{"audio.driver", "file"},
                              {"audio.file.name", m_wav.string()},
                              {"audio.file.type", "raw"}});
        MidiOutHandle handle = 0;
        EXPECT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
        std::vector<std::vector<std::uint8_t>> kept;
        for (const std::uint8_t address : {0x52, 0x59, 0x58}) {  // 200 ms, one repeat, loud
            kept.push_back(test::gsDataSet({0x40, 0x01, address,
                                            static_cast<std::uint8_t>(address == 0x52   ? 0x5A
                                                                      : address == 0x59 ? 64
                                                                                        : 127)}));
            MidiHeader header{kept.back().data(), static_cast<std::uint32_t>(kept.back().size()),
                              0};
            EXPECT_EQ(driver->prepareHeader(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
            EXPECT_EQ(driver->longMessage(handle, header, MIDI_HEADER_SIZE), MMSYSERR_NOERROR);
        }
        driver->shortMessage(handle, shortMessageWord(0xB9, 91, 0));
        driver->shortMessage(handle, shortMessageWord(0xB9, 94, send));
        driver->shortMessage(handle, shortMessageWord(0x99, 75, 120));  // claves
        const test::Sound sound = playedFromItsOnset(driver, handle, m_wav);
        EXPECT_FALSE(sound.samples.empty()) << "the hit sounded";
        return sound.slice(0.19, 0.3).rms();
    };
    const double without = echo(0);
    const double with = echo(127);
    EXPECT_GT(with, 10.0 * std::max(without, 1e-6)) << with << " against " << without;
}

TEST_F(SynthDevice, AFileThatIsNoSoundFontDoesNotOpenAndADamagedOneOpensSilent) {
    const fs::path notOne = m_wav.string() + ".txt.sf2";
    const fs::path damaged = m_wav.string() + ".damaged.sf2";
    std::ofstream(notOne) << "not a SoundFont";
    std::ofstream(damaged) << "RIFF" << std::string(4, '\x40') << "sfbkLIST"
                           << std::string(64, '\x7f');
    for (const auto& [file, opens] : {std::pair{notOne, false}, std::pair{damaged, true}}) {
        auto driver = driverOver(makeSynthBackend(SynthConfig{
            file.string(), {{"audio.driver", "file"}, {"audio.file.name", m_wav.string()}}}));
        ASSERT_NE(driver, nullptr) << file;
        MidiOutHandle handle = 0;
        ASSERT_EQ(driver->open(handle, 0), opens ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER) << file;
        if (opens) {
            // The module plays nothing but takes every message and closes as any other.
            EXPECT_EQ(driver->shortMessage(handle, shortMessageWord(0x90, 69, 100)),
                      MMSYSERR_NOERROR);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(driver->shortMessage(handle, shortMessageWord(0x80, 69, 0)),
                      MMSYSERR_NOERROR);
            EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
        }
    }
    fs::remove(notOne);
    fs::remove(damaged);
}

bool engineLibraryLoaded() {
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find("libfluidsynth") != std::string::npos;
}

// A run on another device never loads the engine, nor the libraries it brings.
TEST_F(SynthDevice, TheEngineLibraryComesInOnlyAtTheFirstOpen) {
    if (engineLibraryLoaded()) {
        GTEST_SKIP() << "an earlier test of this process loaded it (ctest runs each alone)";
    }
    auto driver = device({{"audio.driver", "file"}, {"audio.file.name", m_wav.string()}});
    ASSERT_EQ(driver->deviceCount(), 1u);
    EXPECT_FALSE(engineLibraryLoaded());
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(engineLibraryLoaded());
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
}

// The engine's module missing or damaged (a partial install, another build's file): the device
// is listed, fails to open with NODRIVER and says why on stderr, and nothing else is lost.
TEST_F(SynthDevice, WithoutItsModuleTheDeviceFailsWithNoDriverAndSaysWhy) {
    const char* const before = std::getenv("TONVEL_SYNTH_MODULE");
    const std::string kept = before != nullptr ? before : "";
    const fs::path notAModule = m_wav.string() + ".so";
    std::ofstream(notAModule) << "not a module";
    ::setenv("TONVEL_SYNTH_MODULE", notAModule.c_str(), 1);
    // Nothing of the program's own build beside this test: only the named file is there to try.
    bool besideThisProgram = false;
    for (const std::string& place : synthModulePlaces()) {
        besideThisProgram |= place != notAModule.string() && fs::exists(place);
    }

    auto driver = device({{"audio.driver", "file"}, {"audio.file.name", m_wav.string()}});
    ASSERT_EQ(driver->deviceCount(), 1u);
    MidiOutHandle handle = 0;
    testing::internal::CaptureStderr();
    const MidiResult result = driver->open(handle, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ::setenv("TONVEL_SYNTH_MODULE", kept.c_str(), 1);
    fs::remove(notAModule);
    if (besideThisProgram) {
        GTEST_SKIP() << "a module lies beside this test program";
    }
    EXPECT_EQ(result, MMSYSERR_NODRIVER);
    EXPECT_NE(said.find("tonvel-synth.so could not be loaded"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(SynthDevice, WithoutAWorkingAudioOutputOpenFailsWithNoDriver) {
    auto driver = device({{"audio.driver", "no-such-driver"}});
    ASSERT_NE(driver, nullptr);
    MidiOutHandle handle = 0;
    EXPECT_EQ(driver->open(handle, 0), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->shortMessage(handle, 0x90), MMSYSERR_INVALHANDLE);
}

/// The longest time a processor went without running a thread that sleeps a millisecond at a
/// time on it, while the probe lived: how long the machine itself stood still. A virtual
/// machine's host can stop one of its processors for a tenth of a second and more while the
/// other runs on, so each processor has a thread of its own.
class StallProbe {
  public:
    StallProbe() {
        for (unsigned cpu = 0; cpu < std::max(1u, std::thread::hardware_concurrency()); ++cpu) {
            m_threads.emplace_back([this, cpu] {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
                auto last = std::chrono::steady_clock::now();
                while (!m_stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    const auto now = std::chrono::steady_clock::now();
                    auto longest = m_longest.load();
                    while (now - last > longest &&
                           !m_longest.compare_exchange_weak(longest, now - last)) {
                    }
                    last = now;
                }
            });
        }
    }
    ~StallProbe() {
        m_stop = true;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;
    std::chrono::steady_clock::duration longest() const { return m_longest; }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::chrono::steady_clock::duration> m_longest{};
    std::vector<std::thread> m_threads;
};

/// A busy loop on each core while it lives.
class BusyCores {
  public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

TEST_F(SynthDevice, ThroughPulseAudioAHeldNoteNeverDropsOut) {
    test::PulseServer pulse;
    if (!pulse.start()) {
        GTEST_SKIP() << pulse.failure();
    }
    // A dropout counts where the machine ran all along. Where it stood still longer than this,
    // the sound server, its recorder and the synthesizer stood still with it, one after another,
    // and what was heard says nothing of the synthesizer: the hearing is made again.
    constexpr auto MACHINE_STALL = std::chrono::milliseconds(50);
    constexpr int ATTEMPTS = 3;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
        // The program's defaults, as a player has them.
        auto driver = device({{"audio.driver", "pulseaudio"}});
        MidiOutHandle handle = 0;
        ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
        // A busy loop on each core, as a machine that does other work beside the music.
        const BusyCores load;

        const std::string raw = m_wav.string() + ".raw";
        auto recorder = pulse.record(raw);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(raw) && fs::file_size(raw) > 0; },
                                    std::chrono::seconds(5)));
        auto probe = std::make_unique<StallProbe>();
        // Four notes held a second each, each taken over by the next, so the sound never stops.
        int previous = -1;
        for (int note : {60, 64, 67, 72}) {
            driver->shortMessage(handle,
                                 shortMessageWord(0x90, static_cast<std::uint8_t>(note), 100));
            if (previous >= 0) {
                driver->shortMessage(
                    handle, shortMessageWord(0x80, static_cast<std::uint8_t>(previous), 0x7F));
            }
            previous = note;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // What a player feels, key to sound, as the server reports it while the sound runs: the
        // stream's buffer and the sink's, which it splits the latency asked for between.
        const std::string listing = pulse.pactl({"list", "sink-inputs"}).value_or("");
        long latency = 0;
        for (const std::string field : {"Buffer Latency: ", "Sink Latency: "}) {
            const auto at = listing.find(field);
            ASSERT_NE(at, std::string::npos) << listing;
            latency += std::stol(listing.substr(at + field.size()));
        }
        std::fprintf(stderr, "latency the server reports: %.1f ms\n", latency / 1000.0);
        EXPECT_LE(latency, 25000) << listing;
        driver->shortMessage(handle,
                             shortMessageWord(0x80, static_cast<std::uint8_t>(previous), 0x7F));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto stall = probe->longest();
        probe.reset();
        recorder->stop(SIGINT);
        EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);

        const test::Sound sound = test::readRawPcm16(raw, 44100);
        fs::remove(raw);
        const auto gaps = sound.dropouts(0.002);
        const auto first = std::find_if(sound.samples.begin(), sound.samples.end(),
                                        [](float v) { return std::abs(v) > 0.01f; });
        EXPECT_GT(sound.samples.end() - first, 44100 * 4) << "the notes were recorded whole";
        if (gaps.empty()) {
            return;
        }
        const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(stall);
        if (stall < MACHINE_STALL) {
            for (const auto& gap : gaps) {
                ADD_FAILURE() << "a dropout of " << gap.length * 1000 << " ms at " << gap.at
                              << " s, the machine standing still at most " << stalled.count()
                              << " ms";
            }
            return;
        }
        std::fprintf(stderr, "attempt %d: the machine stood still for %lld ms; heard again\n",
                     attempt, static_cast<long long>(stalled.count()));
    }
    GTEST_SKIP() << "the machine stood still for more than " << MACHINE_STALL.count()
                 << " ms in each of " << ATTEMPTS << " hearings";
}

/// Sixteen parts, each taking another of four programs on every beat and playing a short note
/// on it, for `beats` beats at 120 a minute.
MidiFile sixteenPartsChangingProgramsEveryBeat(int beats) {
    test::MidiFileBuilder builder(0, 96);
    auto& track = builder.track();
    std::uint32_t delta = 0;
    for (int beat = 0; beat < beats; ++beat) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            const auto program = static_cast<std::uint8_t>(channel * 8 + beat % 4);
            track.event(delta, {static_cast<std::uint8_t>(0xC0 | channel), program});
            track.event(0, {static_cast<std::uint8_t>(0x90 | channel),
                            static_cast<std::uint8_t>(48 + 2 * channel), 80});
            delta = 0;
        }
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            track.event(channel == 0 ? 48 : 0, {static_cast<std::uint8_t>(0x80 | channel),
                                                static_cast<std::uint8_t>(48 + 2 * channel), 0});
        }
        delta = 48;
    }
    track.endOfTrack();
    auto read = readMidiFile(builder.bytes());
    return std::get<MidiFile>(std::move(read));
}

// A held organ note through the default sound output never breaks up while a file of sixteen
// parts takes another program on every part every beat, on a machine busy on every core: the
// programs' samples load on the engine's worker, not on the thread that renders. The SoundFont
// and the number of hearings may be given (TONVEL_HEARD_SOUNDFONT, TONVEL_HEARINGS).
TEST_F(SynthDevice, ThroughPulseAudioAHeldNoteNeverDropsOutWhileAFileChangesPrograms) {
    test::PulseServer pulse;
    if (!pulse.start()) {
        GTEST_SKIP() << pulse.failure();
    }
    // NOLINTBEGIN(concurrency-mt-unsafe): the test's own settings, read before its threads
    const char* named = std::getenv("TONVEL_HEARD_SOUNDFONT");
    const char* times = std::getenv("TONVEL_HEARINGS");
    // NOLINTEND(concurrency-mt-unsafe)
    const std::string soundFont = named != nullptr ? named : SMALL_SOUND_FONT;
    const int hearings = times != nullptr ? std::max(1, std::atoi(times)) : 1;
    constexpr auto MACHINE_STALL = std::chrono::milliseconds(50);
    constexpr int BEATS = 12;
    int heard = 0;
    for (int attempt = 1; heard < hearings && attempt <= hearings + 3; ++attempt) {
        auto driver =
            driverOver(makeSynthBackend(SynthConfig{soundFont, {{"audio.driver", "pulseaudio"}}}));
        MidiOutHandle handle = 0;
        ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
        const std::string raw = m_wav.string() + ".raw";
        auto recorder = pulse.record(raw);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(raw) && fs::file_size(raw) > 0; },
                                    std::chrono::seconds(5)));
        const BusyCores load;
        auto probe = std::make_unique<StallProbe>();
        // A church organ, held from before the file to after it, loud over the file's parts.
        driver->shortMessage(handle, shortMessageWord(0xC0, 19));
        driver->shortMessage(handle, shortMessageWord(0xB0, 7, 127));
        driver->shortMessage(handle, shortMessageWord(0x90, 36, 127));
        PartsInPlay parts;
        std::atomic<bool> done{false};
        MidiFilePlayer player(*driver, parts, nullptr, [&] { done = true; });
        player.load(sixteenPartsChangingProgramsEveryBeat(BEATS));
        player.outputOpened(handle);
        player.play({});
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
        driver->shortMessage(handle, shortMessageWord(0x80, 36, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto stall = probe->longest();
        probe.reset();
        recorder->stop(SIGINT);
        EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);

        const test::Sound sound = test::readRawPcm16(raw, 44100);
        fs::remove(raw);
        const auto first = std::find_if(sound.samples.begin(), sound.samples.end(),
                                        [](float v) { return std::abs(v) > 0.01f; });
        const auto last = std::find_if(sound.samples.rbegin(), sound.samples.rend(),
                                       [](float v) { return std::abs(v) > 0.01f; });
        ASSERT_GT(sound.samples.rend() - last, first - sound.samples.begin() + 44100 * BEATS / 2)
            << "the organ sounded through the file";
        test::Sound held;
        held.sampleRate = sound.sampleRate;
        held.samples.assign(first, last.base());
        const auto gaps = held.dropouts(0.002);
        const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(stall);
        std::fprintf(stderr,
                     "hearing %d: %zu dropouts, the machine standing still at most %lld ms\n",
                     attempt, gaps.size(), static_cast<long long>(stalled.count()));
        if (!gaps.empty() && stall >= MACHINE_STALL) {
            continue;  // what was heard says nothing of the synthesizer: heard again
        }
        ++heard;
        for (const auto& gap : gaps) {
            ADD_FAILURE() << "a dropout of " << gap.length * 1000 << " ms at " << gap.at << " s";
        }
    }
    if (heard < hearings) {
        GTEST_SKIP() << "the machine stood still for more than " << MACHINE_STALL.count()
                     << " ms in " << hearings + 3 - heard << " hearings";
    }
}

/// The scheduling policy and priority of each thread of this process that has the name.
std::vector<std::pair<int, int>> threadsNamed(const std::string& name) {
    std::vector<std::pair<int, int>> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            const pid_t thread = std::stoi(task.path().filename().string());
            sched_param param{};
            ::sched_getparam(thread, &param);
            found.emplace_back(::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK,
                               param.sched_priority);
        }
    }
    return found;
}

// The blocks the engine renders reach the server through the client's connection thread: where
// the engine renders in real time, that thread runs at the same priority, so that on a busy
// machine it does not keep them back.
TEST_F(SynthDevice, ThroughPulseAudioTheConnectionRunsAtTheRenderThreadsPriority) {
    test::PulseServer pulse;
    if (!pulse.start()) {
        GTEST_SKIP() << pulse.failure();
    }
    auto driver = device({{"audio.driver", "pulseaudio"}});
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    // The render thread names itself once it runs.
    EXPECT_TRUE(test::waitUntil([] { return !threadsNamed("pulse-audio").empty(); },
                                std::chrono::seconds(5)));
    const auto render = threadsNamed("pulse-audio");
    const auto connection = threadsNamed("threaded-ml");
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(render.size(), 1u) << "the engine's render thread";
    if (render[0].first != SCHED_FIFO) {
        GTEST_SKIP() << "this process may not render in real time";
    }
    ASSERT_EQ(connection.size(), 1u) << "the stream's connection thread";
    EXPECT_EQ(connection[0], render[0]);
    EXPECT_TRUE(threadsNamed("threaded-ml").empty()) << "the connection ends with the device";
}

// A settings file's own period is what the server gets, as the whole buffer: 8 periods of 1024
// frames, 186 ms, not one period of it and not the default.
TEST_F(SynthDevice, ThroughPulseAudioTheSettingsFilesBufferIsKeptWhole) {
    test::PulseServer pulse;
    if (!pulse.start()) {
        GTEST_SKIP() << pulse.failure();
    }
    auto driver = device(
        {{"audio.driver", "pulseaudio"}, {"audio.period-size", "1024"}, {"audio.periods", "8"}});
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    driver->shortMessage(handle, shortMessageWord(0x90, 60, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the buffer fills
    const std::string listing = pulse.pactl({"list", "sink-inputs"}).value_or("");
    const auto at = listing.find("Buffer Latency: ");
    ASSERT_NE(at, std::string::npos) << listing;
    EXPECT_GT(std::stol(listing.substr(at + 16)), 100000) << listing;
    EXPECT_EQ(driver->close(handle), MMSYSERR_NOERROR);
}

// A MIDI file's chord on two parts sounds in the temperament given to the parts, though the file
// begins with a GS reset of its own: each note within a cent of its tuned pitch.
TEST_F(SynthDevice, AFilesChordSoundsInTheTemperamentOnEveryPart) {
    const std::array<int, 12> tuning{0, 0, 0, 0, -14, 0, 0, 18, 0, 0, 0, 0};  // E -14, G +18
    test::MidiFileBuilder builder(0, 100);                                    // a tick is 5 ms
    builder.track()
        .sysex(0, test::GS_RESET_BYTES)
        .event(20, {0xC0, 19})  // church organs: strong fundamentals
        .event(0, {0xC1, 19})
        .event(0, {0xB0, 91, 0})
        .event(0, {0xB1, 91, 0})
        .event(0, {0x90, 60, 100})  // part 1: C4 and E4
        .event(0, {0x90, 64, 100})
        .event(0, {0x91, 67, 100})  // part 2: G4
        .event(300, {0x80, 60, 0})
        .event(0, {0x80, 64, 0})
        .event(0, {0x81, 67, 0});
    const auto bytes = builder.bytes();
    auto read = readMidiFile(bytes);
    ASSERT_TRUE(std::holds_alternative<MidiFile>(read));

    auto driver = device({{"audio.driver", "file"},
                          {"audio.file.name", m_wav.string()},
                          {"audio.file.type", "raw"}});
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    PartsInPlay parts;
    std::atomic<bool> done{false};
    MidiFilePlayer player(*driver, parts, nullptr, [&] { done = true; });
    player.load(std::get<MidiFile>(std::move(read)));
    player.outputOpened(handle);
    TuningToSend send;
    std::copy(tuning.begin(), tuning.end(), send.whole.begin());
    player.play(tuningMessages(send, player.file().channels));
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    const test::Sound sound = playedFromItsOnset(driver, handle, m_wav);
    ASSERT_FALSE(sound.samples.empty()) << "the chord sounded";
    const test::Sound held = sound.slice(0.3, 1.3);
    // From part 1's C, which is untuned: the organ's samples carry a few cents of their own.
    const double c = held.peakFrequency(261.626 * 0.97, 261.626 * 1.03);
    const std::array<std::pair<double, int>, 2> notes{{{329.628, -14}, {391.995, 18}}};
    for (const auto& [equal, cents] : notes) {
        const double heard = held.peakFrequency(equal * 0.97, equal * 1.03);
        EXPECT_NEAR(test::cents(c * equal / 261.626, heard), cents, 1.0) << equal << " Hz";
    }
}

TEST_F(SynthDevice, AFilesNotesStartAtTheirTimesWithinTheSoundOutputsPeriod) {
    // Claves on the drum part, dry, at gaps that fall anywhere in a 23 ms period of the output.
    MidiFile file;
    file.channels = 1u << 9;
    file.events.add(0.0, {0xB9, 91, 0});
    const std::array<double, 9> gaps{0.2137, 0.2413, 0.2279, 0.2051, 0.2333,
                                     0.2197, 0.2461, 0.2089, 0.2371};
    std::vector<double> due{0.05};
    for (const double gap : gaps) {
        due.push_back(due.back() + gap);
    }
    for (const double at : due) {
        file.events.add(at, {0x99, 75, 120});
        file.events.add(at + 0.02, {0x89, 75, 0});
    }
    file.lengthSeconds = file.events.back().seconds;

    auto driver = device({{"audio.driver", "file"},
                          {"audio.file.name", m_wav.string()},
                          {"audio.file.type", "raw"},
                          {"audio.period-size", "1024"}});
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    // The SoundFont is read as the device opens: the file starts once it is in.
    driver->shortMessage(handle, shortMessageWord(0xB9, 91, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_GT(driver->lead(handle), std::chrono::milliseconds(23));
    PartsInPlay parts;
    std::atomic<bool> done{false};
    MidiFilePlayer player(*driver, parts, nullptr, [&] { done = true; });
    player.load(file);
    player.outputOpened(handle);
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    const test::Sound sound = playedFromItsOnset(driver, handle, m_wav);
    const std::vector<double> heard = test::onsets(sound);
    ASSERT_EQ(heard.size(), due.size());
    // Played as each came due, a note would wait for the next period the output renders: up to
    // 23 ms. On the engine's clock it starts in its own block (1.5 ms), its time rounded to 1 ms.
    for (std::size_t i = 1; i < due.size(); ++i) {
        EXPECT_NEAR(heard[i] - heard[0], due[i] - due[0], 0.003) << "note " << i;
    }
}

/// Whether a thread of this process has the name.
bool threadNamed(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

/// Eight beats of four parts and the drums, each part taking another program on every beat, with
/// a GS reset, a scale tuning, a master tune and a reverb change among them.
MidiFile programsEveryBeat() {
    test::MidiFileBuilder builder(0, 96);  // 120 a minute: a beat is 96 ticks, 500 ms
    auto& track = builder.track();
    track.sysex(0, test::GS_RESET_BYTES);
    std::uint32_t delta = 10;
    for (int beat = 0; beat < 8; ++beat) {
        if (beat == 3) {
            track.sysex(delta, test::gsDataSet({0x40, 0x11, 0x40, 64, 64, 64, 64, 50, 64, 64, 78,
                                                64, 64, 64, 64}));
            track.sysex(0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x44, 0xF7});
            track.sysex(0, test::gsDataSet({0x40, 0x01, 0x33, 100}));
            delta = 0;
        }
        for (const std::uint8_t channel : {0, 1, 2, 3, 9}) {
            const auto program = static_cast<std::uint8_t>((beat * 7 + channel * 13) % 128);
            track.event(delta, {static_cast<std::uint8_t>(0xC0 | channel), program});
            track.event(0, {static_cast<std::uint8_t>(0x90 | channel),
                            static_cast<std::uint8_t>(60 + channel), 100});
            delta = 0;
        }
        for (const std::uint8_t channel : {0, 1, 2, 3, 9}) {
            track.event(channel == 0 ? 80 : 0, {static_cast<std::uint8_t>(0x80 | channel),
                                                static_cast<std::uint8_t>(60 + channel), 0});
        }
        delta = 16;
    }
    track.endOfTrack();
    auto read = readMidiFile(builder.bytes());
    return std::get<MidiFile>(std::move(read));
}

// The thread that renders the sound never waits on the disk or the allocator: the programs a
// file takes, its tunings and resets, and the programs the keys choose meanwhile are loaded and
// made elsewhere, and that thread neither allocates nor frees while it plays them.
TEST_F(SynthDevice, TheSoundOutputsThreadNeitherAllocatesNorFreesWhatItPlays) {
    auto driver = device({{"audio.driver", "file"},
                          {"audio.file.name", m_wav.string()},
                          {"audio.file.type", "raw"}});
    MidiOutHandle handle = 0;
    ASSERT_EQ(driver->open(handle, 0), MMSYSERR_NOERROR);
    // The file output renders on a timer thread of the engine's, by that name.
    constexpr const char* OUTPUT_THREAD = "timer";
    ASSERT_TRUE(
        test::waitUntil([&] { return threadNamed(OUTPUT_THREAD); }, std::chrono::seconds(5)));
    driver->shortMessage(handle, shortMessageWord(0xB0, 91, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the SoundFont is in

    PartsInPlay parts;
    std::atomic<bool> done{false};
    MidiFilePlayer player(*driver, parts, nullptr, [&] { done = true; });
    player.load(programsEveryBeat());
    player.outputOpened(handle);
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t elsewhere = 0;
    {
        // What the thread takes as it renders on its own is its steady work (see HeapWatch).
        test::HeapWatch watch(OUTPUT_THREAD);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        watch.learned();
        EXPECT_LE(watch.steadySizes(), 2u);
        player.play({});
        // Meanwhile a player at the keys chooses programs the file has not.
        for (const std::uint8_t program : {40, 56, 73}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            driver->shortMessage(handle, shortMessageWord(0xC5, program));
            driver->shortMessage(handle, shortMessageWord(0x95, 67, 100));
        }
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, std::chrono::seconds(15)));
        driver->shortMessage(handle, shortMessageWord(0x85, 67, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        allocations = watch.allocations();
        frees = watch.frees();
        elsewhere = watch.allocationsOfOthers();
    }
    const test::Sound sound = playedFromItsOnset(driver, handle, m_wav);
    EXPECT_GT(sound.samples.size(), 44100u * 4) << "the file sounded";
    EXPECT_GT(elsewhere, 0u) << "the watch saw the heap";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST(SynthDeviceConfig, TheSectionNamesTheSoundFontAndTheEnginesSettings) {
    const SynthConfig config =
        synthConfigFromSection({{"soundfont", SMALL_SOUND_FONT}, {"synth.gain", "0.5"}});
    EXPECT_EQ(config.soundFont, SMALL_SOUND_FONT);
    EXPECT_EQ(config.settings.at("synth.gain"), "0.5");
    EXPECT_EQ(findSoundFont(config), SMALL_SOUND_FONT);
    // A SoundFont named but missing gives no device rather than another SoundFont.
    EXPECT_EQ(findSoundFont(SynthConfig{"/no/such.sf2", {}}), "");
    EXPECT_EQ(makeSynthBackend(SynthConfig{"/no/such.sf2", {}}), nullptr);
    EXPECT_EQ(makeSynthBackend(SynthConfig{"", {}}) == nullptr, findSoundFont({}).empty());
}

}  // namespace
}  // namespace tonvel::synth
