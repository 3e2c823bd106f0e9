// Chords tuned pure as they are played, heard through the built-in synthesizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "midi/midi_file.h"
#include "midi/midi_file_player.h"
#include "midi/synth/synth_backend.h"
#include "midi/system_driver.h"
#include "support/audio_analysis.h"
#include "support/child_process.h"
#include "support/midi_file_builder.h"
#include "tuning/live_tuning.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr double C4 = 261.626;
constexpr double E4 = 329.628;
constexpr double G4 = 391.995;

/// C4, E4 and G4 on an organ as the synthesizer sounds them, and the tuning in force.
struct HeardChord {
    double c = 0.0;
    double e = 0.0;
    double g = 0.0;
    FineTuning tuning{};
    /// The beats of the major third C4-E4: E4's fourth partial against C4's fifth, a second.
    double thirdBeats() const { return std::abs(5.0 * c - 4.0 * e); }
};

class JustHeard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(SOUND_FONT)) {
            GTEST_SKIP() << "the test SoundFont " << SOUND_FONT << " is not installed";
        }
        m_wav = fs::temp_directory_path() / ("tonvel-just-" + std::to_string(::getpid()) + ".raw");
    }
    void TearDown() override { fs::remove(m_wav); }

    /// Plays C, E and G on channel 1: struck at once in a file, or one after another by hand.
    HeardChord play(TuningMode mode, bool byHand) {
        auto engine = driverOver(
            synth::makeSynthBackend(synth::SynthConfig{SOUND_FONT,
                                                       {{"audio.driver", "file"},
                                                        {"audio.file.name", m_wav.string()},
                                                        {"audio.file.type", "raw"}}}));
        LiveTuningDriver live(*engine);
        LiveTuningBasis basis;
        basis.format = TuningFormat::Mts2;
        live.setBasis(basis);
        live.setMode(mode);
        MidiOutHandle handle = 0;
        EXPECT_EQ(live.open(handle, 0), MMSYSERR_NOERROR);
        // A drawbar organ, no reverb or chorus: steady partials, every key from one sample
        // tuned as its key.
        for (const std::uint32_t word : {0x10C0u, 0x005BB0u, 0x005DB0u}) {
            live.shortMessage(handle, word);
        }
        if (byHand) {
            std::this_thread::sleep_for(300ms);  // the SoundFont is in
            for (const std::uint8_t note : {60, 64, 67}) {
                live.shortMessage(handle, shortMessageWord(0x90, note, 100));
                std::this_thread::sleep_for(400ms);
            }
            std::this_thread::sleep_for(2600ms);
        } else {
            test::MidiFileBuilder builder(0, 100);  // a tick is 5 ms
            builder.track()
                .event(60, {0x90, 60, 100})
                .event(0, {0x90, 64, 100})
                .event(0, {0x90, 67, 100})
                .event(700, {0x80, 60, 0})
                .event(0, {0x80, 64, 0})
                .event(0, {0x80, 67, 0})
                .endOfTrack();
            PartsInPlay parts;
            std::atomic<bool> done{false};
            MidiFilePlayer player(live, parts, nullptr, [&] { done = true; });
            player.load(std::get<MidiFile>(readMidiFile(builder.bytes())));
            player.outputOpened(handle);
            player.play({});
            EXPECT_TRUE(test::waitUntil([&] { return done.load(); }, 10s));
        }
        HeardChord heard;
        heard.tuning = live.tuning();
        live.close(handle);
        engine.reset();
        const test::Sound sound = test::readRawStereo(m_wav.string());
        // The last two seconds the whole chord sounds.
        const double end = static_cast<double>(sound.samples.size()) / sound.sampleRate;
        const test::Sound chord = sound.slice(end - (byHand ? 2.4 : 1.2) - 2.0, end - 0.4);
        heard.c = chord.peakFrequency(C4 * 0.97, C4 * 1.03);
        heard.e = chord.peakFrequency(E4 * 0.97, E4 * 1.03);
        heard.g = chord.peakFrequency(G4 * 0.97, G4 * 1.03);
        return heard;
    }

    fs::path m_wav;
};

TEST_F(JustHeard, AChordStruckAtOnceSoundsWhereTheBytesPutItAndItsThirdBarelyBeats) {
    const HeardChord just = play(TuningMode::Just, false);
    // From C, as the organ's sample has a few cents of its own. The engine takes a pitch to the
    // nearest whole cent, so the pure third sounds at 386 cents, its partials 0.24 Hz apart.
    const double eFromC = 400.0 + just.tuning[4] - just.tuning[0];
    const double gFromC = 700.0 + just.tuning[7] - just.tuning[0];
    EXPECT_NEAR(test::cents(just.c, just.e), eFromC, 1.0);
    EXPECT_NEAR(test::cents(just.c, just.g), gFromC, 1.0);
    EXPECT_NEAR(eFromC, 1200.0 * std::log2(5.0 / 4.0), 0.02);
    EXPECT_NEAR(gFromC, 1200.0 * std::log2(3.0 / 2.0), 0.02);
    EXPECT_LT(just.thirdBeats(), 0.3);

    const HeardChord equal = play(TuningMode::Fixed, false);
    EXPECT_NEAR(equal.thirdBeats(), 10.4, 0.5) << "equal temperament beats about ten times";
}

TEST_F(JustHeard, LetterKeysOneAfterAnotherEndAtFiveToFourAndThreeToTwo) {
    const HeardChord heard = play(TuningMode::Just, true);
    EXPECT_NEAR(test::cents(heard.c, heard.e), 1200.0 * std::log2(5.0 / 4.0), 1.0);
    EXPECT_NEAR(test::cents(heard.c, heard.g), 1200.0 * std::log2(3.0 / 2.0), 1.0);
}

}  // namespace
}  // namespace tonvel
