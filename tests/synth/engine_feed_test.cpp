// The built-in synthesizer's feed, rendered by hand block by block as its sound output would.
#include "midi/synth/engine_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "midi/synth/gs_synth.h"

namespace tonvel::synth {
namespace {

constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// The engine's own block, the least a sound output renders at once.
constexpr int BLOCK = 64;

class FedEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(SMALL_SOUND_FONT)) {
            GTEST_SKIP() << "the test SoundFont " << SMALL_SOUND_FONT << " is not installed";
        }
        module = std::make_unique<GsSynth>(SynthConfig{SMALL_SOUND_FONT, {}, TONVEL_SYNTH_MODULE},
                                           SoundFontLoad::Later);
        ASSERT_TRUE(module->canLoad());
        feed = std::make_unique<EngineFeed>(*module);
        ASSERT_TRUE(feed->start());
        feed->setSounding(true);
        // Returns once the worker has read the SoundFont and loaded the program.
        const std::vector<int> piano{programKey(0, 0)};
        feed->prepare(piano);
        // No reverb nor chorus: once a note has died away, the engine renders silence itself.
        for (const std::uint8_t status : {0xB0, 0xB1}) {
            for (const std::uint8_t controller : {91, 93}) {
                send({status, controller, 0});
            }
        }
        renderSilence();
    }
    void TearDown() override {
        feed.reset();  // its worker and sequencer before the engine
        module.reset();
    }

    /// The loudest sample of the next block the engine renders.
    float renderBlock() {
        std::vector<float> left(BLOCK);
        std::vector<float> right(BLOCK);
        fluid_synth_write_float(module->engine(), BLOCK, left.data(), 0, 1, right.data(), 0, 1);
        float peak = 0.0F;
        for (std::size_t i = 0; i < left.size(); ++i) {
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        }
        return peak;
    }
    /// Renders until every note has died away (five seconds at most).
    void renderSilence() {
        int quiet = 0;
        for (int block = 0; block < 5 * 44100 / BLOCK && quiet < 100; ++block) {
            quiet = renderBlock() < SILENT ? quiet + 1 : 0;
        }
    }
    void send(std::vector<std::uint8_t> message) {
        ASSERT_EQ(feed->send(message, std::nullopt), BackendResult::Done);
    }

    static constexpr float SILENT = 1e-6F;
    std::unique_ptr<GsSynth> module;
    std::unique_ptr<EngineFeed> feed;
};

// A key played by hand sounds in the first block the engine renders after it, on a channel that
// has its program and on one that takes a loaded program first (keys whose samples start loud).
TEST_F(FedEngine, ANoteSentAtOnceSoundsInTheFirstBlockRenderedAfterIt) {
    for (const int key : {60, 72}) {
        send({0x90, static_cast<std::uint8_t>(key), 100});
        EXPECT_GT(renderBlock(), SILENT) << "key " << key << " in the first block";
        send({0x80, static_cast<std::uint8_t>(key), 0});
        renderSilence();
    }
    // Channel 2 takes the piano, loaded already: its program change and note-on both go at once.
    send({0xC1, 0});
    send({0x91, 72, 100});
    EXPECT_GT(renderBlock(), SILENT) << "a channel that took a loaded program";
    send({0x81, 72, 0});
    renderSilence();
}

}  // namespace
}  // namespace tonvel::synth
