// The GS effects the engine lacks, heard: each setting of the delay, of the reverb characters
// that are delays, of the pre-delays and pre-LPFs and of the effects' sends to one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "midi/synth/gs_effects_path.h"
#include "midi/synth/gs_synth.h"

#include <fluidsynth.h>
#include "support/audio_analysis.h"
#include "support/expected.h"

namespace tonvel::synth {
namespace {

using test::Sound;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr double RATE = 44100.0;
constexpr std::uint8_t DRUMS = 9;
constexpr std::uint8_t CLAVES = 75;
constexpr std::uint8_t CLOSED_HI_HAT = 42;
constexpr std::uint8_t BASS_DRUM = 36;

Bytes gs(std::uint8_t address, std::uint8_t value) {
    return test::gsDataSet({0x40, 0x01, address, value});
}
Bytes cc(std::uint8_t controller, std::uint8_t value, std::uint8_t channel = DRUMS) {
    return {static_cast<std::uint8_t>(0xB0 | channel), controller, value};
}

// The delay's addresses.
constexpr std::uint8_t DELAY_PRE_LPF = 0x51, DELAY_TIME = 0x52, DELAY_RATIO_LEFT = 0x53,
                       DELAY_RATIO_RIGHT = 0x54, DELAY_CENTRE = 0x55, DELAY_LEFT = 0x56,
                       DELAY_RIGHT = 0x57, DELAY_LEVEL = 0x58, DELAY_FEEDBACK = 0x59,
                       DELAY_TO_REVERB = 0x5A;
constexpr std::uint8_t REVERB_CHARACTER = 0x31, REVERB_LEVEL = 0x33, REVERB_TIME = 0x34,
                       REVERB_DELAY_FEEDBACK = 0x35, REVERB_PREDELAY = 0x37;
constexpr std::uint8_t CHORUS_PRE_LPF = 0x39, CHORUS_LEVEL = 0x3A, CHORUS_DELAY = 0x3C,
                       CHORUS_TO_REVERB = 0x3F, CHORUS_TO_DELAY = 0x40;

struct Stereo {
    Sound left, right;
    Sound mono() const {
        Sound m;
        m.samples.resize(left.samples.size());
        for (std::size_t i = 0; i < m.samples.size(); ++i) {
            m.samples[i] = 0.5F * (left.samples[i] + right.samples[i]);
        }
        return m;
    }
};

Sound minus(const Sound& a, const Sound& b) {
    Sound d;
    d.samples.resize(a.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        d.samples[i] = a.samples[i] - b.samples[i];
    }
    return d;
}

/// Where a sound first reaches a tenth of its peak, in ms; -1 for silence.
double onsetMs(const Sound& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.samples.size());
    float peak = 0;
    for (std::size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(s.samples[i]));
    }
    if (peak < 1e-6F) {
        return -1;
    }
    for (std::size_t i = from; i < to; ++i) {
        if (std::fabs(s.samples[i]) >= 0.1F * peak) {
            return static_cast<double>(i) * 1000.0 / RATE;
        }
    }
    return -1;
}

/// Each message to the module as it would come: data sets whole, channel messages packed.
void sendAll(GsSynth& synth, const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages) {
        if (m.front() == 0xF0) {
            synth.systemExclusive(m);
        } else {
            synth.shortMessage(static_cast<std::uint32_t>(m[0] | m[1] << 8 | m[2] << 16));
        }
    }
}

double decibels(double a, double b) {
    return 20.0 * std::log10(std::max(a, 1e-12) / std::max(b, 1e-12));
}

class GsEffectsHeard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(SMALL_SOUND_FONT)) {
            GTEST_SKIP() << "the test SoundFont " << SMALL_SOUND_FONT << " is not installed";
        }
    }

    /// A fresh module: the messages, a drum hit of 50 ms, then seconds of sound in all.
    static Stereo hit(const std::vector<Bytes>& messages, double seconds, std::uint8_t key = CLAVES,
                      const std::function<void(GsSynth&)>& before = nullptr) {
        GsSynth synth(SynthConfig{SMALL_SOUND_FONT, {}, TONVEL_SYNTH_MODULE});
        EXPECT_TRUE(synth.ready());
        if (before) {
            before(synth);
        }
        sendAll(synth, messages);
        Stereo out;
        const auto frames = static_cast<std::size_t>(seconds * RATE);
        out.left.samples.resize(frames);
        out.right.samples.resize(frames);
        const std::size_t noteOff = static_cast<std::size_t>(0.05 * RATE);
        synth.shortMessage(static_cast<std::uint32_t>((0x90 | DRUMS) | key << 8 | 120 << 16));
        synth.render(out.left.samples.data(), out.right.samples.data(), static_cast<int>(noteOff));
        synth.shortMessage(static_cast<std::uint32_t>((0x80 | DRUMS) | key << 8));
        synth.render(out.left.samples.data() + noteOff, out.right.samples.data() + noteOff,
                     static_cast<int>(frames - noteOff));
        return out;
    }

    // A dry part: no reverb and no chorus of its own.
    static std::vector<Bytes> dry(std::vector<Bytes> more) {
        more.insert(more.begin(), cc(91, 0));
        return more;
    }
};

TEST(GsEffectValues, TheDelayTimesAndRatiosAreGsOwn) {
    const std::vector<std::pair<int, double>> times{{0x01, 0.1},   {0x14, 2.0},    {0x23, 5.0},
                                                    {0x37, 20.0},  {0x50, 100.0},  {0x61, 340.0},
                                                    {0x69, 500.0}, {0x73, 1000.0}, {0x7F, 1000.0}};
    for (const auto& [value, ms] : times) {
        EXPECT_DOUBLE_EQ(gsDelayTimeMs(value), ms) << value;
    }
    EXPECT_DOUBLE_EQ(gsDelayRatio(1), 1.0 / 24.0);
    EXPECT_DOUBLE_EQ(gsDelayRatio(24), 1.0);
    EXPECT_DOUBLE_EQ(gsDelayRatio(120), 5.0);
    EXPECT_DOUBLE_EQ(gsDelayFeedback(64), 0.0);
    EXPECT_DOUBLE_EQ(gsDelayFeedback(96), 0.5);
    EXPECT_DOUBLE_EQ(gsDelayFeedback(0), -0.98);
}

// Without its plugin the module still plays every part, says once why the delay is not heard,
// and a delay send changes nothing.
TEST_F(GsEffectsHeard, WithoutThePluginThePartsStillPlay) {
    testing::internal::CaptureStderr();
    GsSynth synth(SynthConfig{SMALL_SOUND_FONT, {}, "/nonexistent/tonvel-synth.so"});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(synth.ready());
    EXPECT_NE(said.find("delay is not heard"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const std::uint32_t word :
         {0xB5u | 94u << 8 | 127u << 16, 0x95u | 60u << 8 | 100u << 16}) {
        synth.shortMessage(
            word);  // part 6, which sounds in a group of its own when the plugin runs
    }
    std::vector<float> left(22050);
    std::vector<float> right(22050);
    synth.render(left.data(), right.data(), 22050);
    Sound sound;
    sound.samples = left;
    EXPECT_GT(sound.rms(), 1e-3);
}

// Left at half and right at one and a half times a centre of 200 ms, the centre itself silent.
TEST_F(GsEffectsHeard, TheDelayEchoesAtTheSetTimesWithTheSetRatiosAndLevelZeroIsSilent) {
    const std::vector<Bytes> delay{gs(DELAY_TIME, 0x5A),      gs(DELAY_RATIO_LEFT, 12),
                                   gs(DELAY_RATIO_RIGHT, 36), gs(DELAY_CENTRE, 0),
                                   gs(DELAY_LEFT, 127),       gs(DELAY_RIGHT, 127),
                                   gs(DELAY_FEEDBACK, 64),    gs(DELAY_LEVEL, 127)};
    auto with = [&](std::vector<Bytes> more) {
        std::vector<Bytes> all = dry(delay);
        all.insert(all.end(), more.begin(), more.end());
        return hit(all, 0.6);
    };
    const Stereo plain = with({cc(94, 0)});
    const Stereo echoed = with({cc(94, 127)});
    const double dryAt = onsetMs(plain.mono());
    const Sound left = minus(echoed.left, plain.left);
    const Sound right = minus(echoed.right, plain.right);
    EXPECT_NEAR(onsetMs(left) - dryAt, 100.0, 1.0);
    EXPECT_NEAR(onsetMs(right) - dryAt, 300.0, 1.0);
    // Each side has its own echo alone: nothing of the other's, nothing of the centre's.
    EXPECT_LT(right.slice(0.0, 0.25).rms(), 1e-6);
    EXPECT_LT(left.slice(0.2, 0.6).rms(), 1e-6);
    EXPECT_GT(left.rms(), 1e-3);

    const Stereo silent = with({cc(94, 127), gs(DELAY_LEVEL, 0)});
    EXPECT_EQ(minus(silent.left, plain.left).rms(), 0.0);
    EXPECT_EQ(minus(silent.right, plain.right).rms(), 0.0);
}

// FluidSynth's JACK driver takes the engine to its server's rate, which resets the engine's
// effects host: every part is still heard after, and the delay keeps its time at the new rate.
TEST_F(GsEffectsHeard, AfterTheEngineTakesAnotherRateEveryPartAndTheDelayStillSound) {
    constexpr double SERVER_RATE = 48000.0;
    auto render = [&](const std::vector<Bytes>& messages, double seconds) {
        GsSynth synth(SynthConfig{SMALL_SOUND_FONT, {}, TONVEL_SYNTH_MODULE});
        EXPECT_TRUE(synth.ready());
#pragma GCC diagnostic push
        // The call is the one the engine's own JACK driver makes (FluidSynth 2.3).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        fluid_synth_set_sample_rate(synth.engine(), static_cast<float>(SERVER_RATE));
#pragma GCC diagnostic pop
        // The engine takes the new rate as it renders.
        std::array<float, 64> warmLeft{};
        std::array<float, 64> warmRight{};
        synth.render(warmLeft.data(), warmRight.data(), 64);
        sendAll(synth, messages);
        const auto frames = static_cast<std::size_t>(seconds * SERVER_RATE);
        std::vector<float> left(frames);
        std::vector<float> right(frames);
        synth.render(left.data(), right.data(), static_cast<int>(frames));
        Sound mono;
        mono.sampleRate = SERVER_RATE;
        for (std::size_t i = 0; i < frames; ++i) {
            mono.samples.push_back(0.5F * (left[i] + right[i]));
        }
        return mono;
    };
    const Sound part2 = render({{0x91, 60, 100}}, 0.3);
    EXPECT_GT(part2.rms(), 1e-3) << "part 2 is heard";

    const std::vector<Bytes> delay{cc(91, 0), gs(DELAY_TIME, 0x5A), gs(DELAY_FEEDBACK, 64),
                                   gs(DELAY_LEVEL, 127)};
    auto withHit = [](std::vector<Bytes> messages) {
        messages.push_back({0x99, CLAVES, 120});
        return messages;
    };
    std::vector<Bytes> echoed = delay;
    echoed.push_back(cc(94, 127));
    const Sound plain = render(withHit(delay), 0.6);
    const Sound echo = minus(render(withHit(echoed), 0.6), plain);
    const auto onset = [&](const Sound& sound) { return onsetMs(sound) * RATE / SERVER_RATE; };
    EXPECT_NEAR(onset(echo) - onset(plain), 200.0, 1.0);
}

// Each repeat is the one before times the feedback: half as loud at 96, and at 32 of the other
// sign.
TEST_F(GsEffectsHeard, EachRepeatIsLowerByTheSetFeedback) {
    for (const int feedback : {96, 32, 112}) {
        const std::vector<Bytes> delay{gs(DELAY_TIME, 0x5A), gs(DELAY_FEEDBACK, feedback),
                                       gs(DELAY_LEVEL, 127)};
        std::vector<Bytes> with = dry(delay);
        with.push_back(cc(94, 127));
        const Sound echo = minus(hit(with, 1.1).mono(), hit(dry(delay), 1.1).mono());
        const double dryAt = onsetMs(hit(dry({}), 0.3).mono()) / 1000.0;
        const double expected = gsDelayFeedback(feedback);
        for (int repeat = 1; repeat <= 3; ++repeat) {
            const Sound one = echo.slice(dryAt + 0.2 * repeat - 0.01, dryAt + 0.2 * repeat + 0.15);
            const Sound next =
                echo.slice(dryAt + 0.2 * (repeat + 1) - 0.01, dryAt + 0.2 * (repeat + 1) + 0.15);
            double dot = 0;
            for (std::size_t i = 0; i < std::min(one.samples.size(), next.samples.size()); ++i) {
                dot += static_cast<double>(one.samples[i]) * next.samples[i];
            }
            const double ratio = next.rms() / one.rms();
            EXPECT_NEAR(dot < 0 ? -ratio : ratio, expected, 0.03)
                << "feedback " << feedback << ", repeat " << repeat;
        }
    }
}

// A pre-LPF darkens what the effect takes: the delay's echo and the chorus's sound.
TEST_F(GsEffectsHeard, APreLpfDarkensWhatTheEffectTakes) {
    struct Row {
        const char* effect;
        std::vector<Bytes> setup;  // the effect heard, its pre-LPF at 0
        Bytes without;             // the effect not heard
        std::uint8_t preLpf;
    };
    const std::vector<Row> rows{
        {"delay",
         {gs(DELAY_TIME, 0x5A), gs(DELAY_LEVEL, 127), cc(94, 127)},
         cc(94, 0),
         DELAY_PRE_LPF},
        {"chorus", {gs(CHORUS_LEVEL, 127), cc(93, 127)}, cc(93, 0), CHORUS_PRE_LPF},
    };
    for (const Row& row : rows) {
        auto effect = [&](std::uint8_t key, int preLpf) {
            std::vector<Bytes> on = dry(row.setup);
            on.push_back(gs(row.preLpf, static_cast<std::uint8_t>(preLpf)));
            std::vector<Bytes> off = on;
            off.push_back(row.without);
            return minus(hit(on, 0.6, key).mono(), hit(off, 0.6, key).mono()).rms();
        };
        // A hi-hat is all highs, a bass drum mostly lows: a low pass takes much of the one and
        // little of the other.
        ASSERT_GT(effect(CLOSED_HI_HAT, 0), 1e-4) << row.effect;
        EXPECT_GT(decibels(effect(CLOSED_HI_HAT, 0), effect(CLOSED_HI_HAT, 7)), 15.0) << row.effect;
        EXPECT_LT(decibels(effect(BASS_DRUM, 0), effect(BASS_DRUM, 7)), 6.0) << row.effect;
    }
}

// What the delay and the chorus send to the reverb rings on after them.
TEST_F(GsEffectsHeard, TheSendsToTheReverbLengthenTheTail) {
    struct Row {
        const char* from;
        std::vector<Bytes> setup;
        std::uint8_t send;
    };
    const std::vector<Row> rows{
        {"delay", {gs(DELAY_TIME, 0x50), gs(DELAY_LEVEL, 127), cc(94, 127)}, DELAY_TO_REVERB},
        {"chorus", {gs(CHORUS_LEVEL, 127), cc(93, 127)}, CHORUS_TO_REVERB},
    };
    for (const Row& row : rows) {
        auto tail = [&](int send) {
            std::vector<Bytes> all = dry(row.setup);
            all.push_back(gs(REVERB_LEVEL, 127));
            all.push_back(gs(row.send, static_cast<std::uint8_t>(send)));
            return hit(all, 2.0).mono().slice(0.6, 2.0).rms();
        };
        EXPECT_GT(decibels(tail(127), tail(0)), 20.0) << row.from;
    }
}

// A part with no delay send of its own is echoed through its chorus's send to the delay.
TEST_F(GsEffectsHeard, TheChorusSendsToTheDelay) {
    const std::vector<Bytes> setup = dry({gs(CHORUS_LEVEL, 127), cc(93, 127), gs(DELAY_TIME, 0x5A),
                                          gs(DELAY_LEVEL, 127), gs(DELAY_FEEDBACK, 64)});
    std::vector<Bytes> sent = setup;
    sent.push_back(gs(CHORUS_TO_DELAY, 127));
    const Sound echo = minus(hit(sent, 0.6).mono(), hit(setup, 0.6).mono());
    const double dryAt = onsetMs(hit(dry({}), 0.3).mono());
    EXPECT_NEAR(onsetMs(echo) - dryAt, 200.0, 1.0);
}

// The characters Delay and Panning Delay are echoes at the reverb time, repeated by the reverb
// delay feedback; the panning one sends them left and right by turns.
TEST_F(GsEffectsHeard, TheReverbCharactersThatAreDelaysEchoAndPan) {
    const double echoMs = gsReverbDelayTimeMs(58);
    for (const int character : {6, 7}) {
        const std::vector<Bytes> setup{cc(91, 127), gs(REVERB_CHARACTER, character),
                                       gs(REVERB_TIME, 58), gs(REVERB_DELAY_FEEDBACK, 64)};
        std::vector<Bytes> off = setup;
        off.push_back(gs(REVERB_LEVEL, 0));
        std::vector<Bytes> on = setup;
        on.push_back(gs(REVERB_LEVEL, 127));
        const Stereo plain = hit(off, 0.9);
        const Stereo echoed = hit(on, 0.9);
        const double dryAt = onsetMs(plain.mono());
        const Sound left = minus(echoed.left, plain.left);
        const Sound right = minus(echoed.right, plain.right);
        EXPECT_NEAR(onsetMs(left) - dryAt, echoMs, 1.0) << character;
        const double first = (dryAt + echoMs) / 1000.0;
        const double second = (dryAt + 2 * echoMs) / 1000.0;
        const Sound firstLeft = left.slice(first - 0.01, second - 0.01);
        const Sound firstRight = right.slice(first - 0.01, second - 0.01);
        const Sound secondLeft = left.slice(second - 0.01, second + 0.15);
        const Sound secondRight = right.slice(second - 0.01, second + 0.15);
        if (character == 6) {
            EXPECT_NEAR(onsetMs(right) - dryAt, echoMs, 1.0);
            EXPECT_NEAR(secondLeft.rms() / firstLeft.slice(0.0, 0.16).rms(),
                        gsReverbDelayFeedback(64), 0.05);
        } else {
            EXPECT_LT(firstRight.rms(), 1e-6) << "the first echo is the left's alone";
            EXPECT_LT(secondLeft.rms(), 1e-6) << "the second is the right's alone";
            EXPECT_NEAR(onsetMs(right) - dryAt, 2 * echoMs, 1.0);
            EXPECT_NEAR(secondRight.rms() / firstLeft.slice(0.0, 0.16).rms(),
                        gsReverbDelayFeedback(64), 0.05);
        }
        EXPECT_GT(secondLeft.rms() + secondRight.rms(), 1e-4) << character;
    }
}

// The pre-delays put an effect off: the reverb's by 100 ms, the chorus's by 12.7 ms.
TEST_F(GsEffectsHeard, ThePredelaysPutTheEffectOff) {
    auto reverb = [&](int predelay) {
        const std::vector<Bytes> setup{cc(91, 127), gs(REVERB_PREDELAY, predelay)};
        std::vector<Bytes> on = setup;
        on.push_back(gs(REVERB_LEVEL, 127));
        std::vector<Bytes> off = setup;
        off.push_back(gs(REVERB_LEVEL, 0));
        return minus(hit(on, 0.5).mono(), hit(off, 0.5).mono());
    };
    const double dryAt = onsetMs(hit(dry({}), 0.3).mono()) / 1000.0;
    const Sound early = reverb(0).slice(dryAt, dryAt + 0.09);
    const Sound late = reverb(100).slice(dryAt, dryAt + 0.09);
    EXPECT_GT(decibels(early.rms(), late.rms()), 40.0);

    auto chorus = [&](int delay) {
        const std::vector<Bytes> setup =
            dry({cc(93, 127), gs(CHORUS_DELAY, static_cast<std::uint8_t>(delay))});
        std::vector<Bytes> on = setup;
        on.push_back(gs(CHORUS_LEVEL, 127));
        std::vector<Bytes> off = setup;
        off.push_back(gs(CHORUS_LEVEL, 0));
        return onsetMs(minus(hit(on, 0.3).mono(), hit(off, 0.3).mono()));
    };
    EXPECT_NEAR(chorus(127) - chorus(0), gsChorusPredelayMs(127), 1.0);
}

}  // namespace
}  // namespace tonvel::synth
