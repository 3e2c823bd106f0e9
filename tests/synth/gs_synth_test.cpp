/*
 * Drives a GsSynth built on a small SoundFont with MIDI short messages and system exclusive data,
 * renders its output and checks tuning, effects and resets by measuring the sound. The
 * BuiltInSynth fixture skips its tests when the SoundFont is missing, feeds messages through send
 * and sysex, and mixes the rendered stereo to mono for the analysis helpers. Pitches are compared
 * in cents against a measurement of the same key taken before any tuning, so the samples' own
 * tuning cancels out. The tests without the fixture check the pure parts: data set parsing,
 * part-to-channel mapping, effect byte mapping and the engine version rule.
 */
#include "midi/synth/gs_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "instrument/instrument_tables.h"
#include "midi/midi_out_driver.h"
#include "midi/synth/gs_sysex.h"
#include "midi/synth/synth_module.h"
#include "support/audio_analysis.h"
#include "support/expected.h"
#include "tuning/scala.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_messages.h"

namespace tonvel::synth {
namespace {

using test::cents;
using test::Sound;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* SMALL_SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int A4 = 69;

// A data set built from the rule, with the checksum the bytes call for unless one is given.
Bytes dataSet(std::uint8_t device, Bytes addressAndData, int checksum = -1) {
    return test::gsDataSet(addressAndData, device, checksum);
}

// Builds a GS scale tuning data set for one part. The address is 40 1x 40 with the part block in
// x, followed by one byte per pitch class from C. Each byte is offset by 64, so -64 to +63 cents
// fit in seven bits; JUST's -16 for A becomes 48. Block 1 is channel 0 and block 2 is channel 1,
// as channelOfPartBlock shows below.
Bytes scaleTuning(int block, const std::array<int, 12>& centsPerClass, int device = 0x10) {
    Bytes body{0x40, static_cast<std::uint8_t>(0x10 + block), 0x40};
    for (int c : centsPerClass) {
        body.push_back(static_cast<std::uint8_t>(c + 64));
    }
    return dataSet(static_cast<std::uint8_t>(device), body);
}

// Cents per pitch class from C upwards. A, at index 9, is -16, which is why the tests expect A4 to
// drop by 16 cents.
const std::array<int, 12> JUST{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};
const Bytes& GS_RESET = test::GS_RESET_BYTES;

class BuiltInSynth : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(SMALL_SOUND_FONT)) {
            GTEST_SKIP() << "the test SoundFont " << SMALL_SOUND_FONT << " is not installed";
        }
        synth = std::make_unique<GsSynth>(SynthConfig{SMALL_SOUND_FONT, {}, TONVEL_SYNTH_MODULE});
        ASSERT_TRUE(synth->ready());
    }

    void send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0) {
        synth->shortMessage(shortMessageWord(status, d1, d2));
    }
    void sysex(const Bytes& message) { synth->systemExclusive(message); }

    // Renders the given time at 44100 frames a second, truncated to whole frames (1.5 s gives
    // 66150), and averages the two channels into one.
    Sound render(double seconds) {
        const int frames = static_cast<int>(seconds * 44100);
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        synth->render(left.data(), right.data(), frames);
        Sound sound;
        sound.samples.resize(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            sound.samples[i] = 0.5f * (left[i] + right[i]);
        }
        return sound;
    }

    /// Plays a note for `held` seconds, releases it and renders `after` seconds more.
    Sound note(int channel, int key, double held = 1.5, double after = 0.0) {
        // Note-on at velocity 100, with the channel in the low nibble of the status byte.
        send(static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 100);
        Sound sound = render(held);
        send(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0x7F);
        const Sound tail = render(after);
        // The returned sound runs from the note-on through the tail, so slice times count from the
        // note-on.
        sound.samples.insert(sound.samples.end(), tail.samples.begin(), tail.samples.end());
        render(1.0);  // let the release and the reverb die away before the next note
        return sound;
    }

    double pitchOfA4(int channel) {
        // No reverb: the tail of the note before must not colour the measurement.
        send(static_cast<std::uint8_t>(0xB0 | channel), 91, 0);
        // Skips the attack and looks for the peak between 420 and 460 Hz. That window is wide
        // enough for the offsets tested here, about -36 to +50 cents around 440 Hz (431 to 453
        // Hz).
        return note(channel, A4).slice(0.3, 1.5).peakFrequency(420, 460);
    }

    std::unique_ptr<GsSynth> synth;
};

TEST_F(BuiltInSynth, ScaleTuningRetunesItsPartOnlyAndAResetTakesItBack) {
    // Baselines for both channels, taken before any tuning.
    const double plain1 = pitchOfA4(0);
    const double plain2 = pitchOfA4(1);

    // Block 1 must retune channel 0 alone.
    sysex(scaleTuning(1, JUST));
    EXPECT_NEAR(cents(plain1, pitchOfA4(0)), -16.0, 0.5);
    EXPECT_NEAR(cents(plain2, pitchOfA4(1)), 0.0, 0.5) << "part 2 keeps its tuning";

    sysex(GS_RESET);
    EXPECT_NEAR(cents(plain1, pitchOfA4(0)), 0.0, 0.5);

    // Block 2 reaches channel 1, while channel 0 stays at its reset tuning.
    sysex(scaleTuning(2, JUST));
    EXPECT_NEAR(cents(plain1, pitchOfA4(0)), 0.0, 0.5) << "part 1 keeps its tuning";
    EXPECT_NEAR(cents(plain2, pitchOfA4(1)), -16.0, 0.5);
}

TEST_F(BuiltInSynth, MtsOctaveTuningRetunesChannelOneInBothForms) {
    const double plain = pitchOfA4(0);
    // One-byte MTS octave tuning with JUST's cents, so A is again -16.
    sysex(mtsOctaveTuning1(JUST));
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), -16.0, 0.5) << "one byte a pitch class";
    // Only A is set, to 12.34 cents. The expectation is 12.34 rather than -16 + 12.34 = -3.66, so
    // this message replaces the earlier octave tuning instead of adding to it.
    FineTuning fine{};
    fine[9] = 12.34;
    sysex(mtsOctaveTuning2(fine));
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), 12.34, 0.5) << "two bytes, fractions kept";
    sysex(GS_RESET);
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), 0.0, 0.5);
}

// Temperaments as Scala publishes them, from their ratios and cents.
const struct {
    const char* name;
    const char* scl;
} PUBLISHED[] = {
    {"Werckmeister III",
     "werck3\n12\n256/243\n192.18000\n32/27\n390.22500\n4/3\n1024/729\n696.09000\n128/81\n"
     "888.27000\n16/9\n1092.18000\n2/1\n"},
    {"1/4-comma meantone",
     "meanquar\n12\n76.04900\n193.15686\n310.26371\n5/4\n503.42157\n579.47057\n696.57843\n"
     "25/16\n889.73529\n1006.84314\n1082.89214\n2/1\n"},
    {"Pythagorean",
     "pyth_12\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n729/512\n3/2\n128/81\n27/16\n16/9\n"
     "243/128\n2/1\n"},
};

TEST_F(BuiltInSynth, PublishedTemperamentsMeasureWithinACentOnEveryPitchClass) {
    // Each class is played in the octave above middle C and measured against the same key
    // untuned, so the samples' own tuning cancels out.
    auto pitchOf = [this](int p) {
        send(0xB0, 91, 0);
        // Equal-tempered frequency of the key; for example, p = 0 gives key 60 at about 261.6 Hz.
        // The search window of 0.96 to 1.04 times that spans about -71 to +68 cents.
        const double nominal = 440.0 * std::exp2((60 + p - A4) / 12.0);
        return note(0, 60 + p).slice(0.3, 1.5).peakFrequency(nominal * 0.96, nominal * 1.04);
    };
    std::array<double, 12> plain{};
    for (int p = 0; p < 12; ++p) {
        // Untuned baseline of each pitch class, taken once for all three temperaments.
        plain[static_cast<std::size_t>(p)] = pitchOf(p);
    }
    for (const auto& t : PUBLISHED) {
        const auto loaded = importScala(t.scl, std::nullopt, 0, 440.0);
        // importScala returns a variant, and anything but a ScalaTuning is a failed import.
        ASSERT_TRUE(std::holds_alternative<ScalaTuning>(loaded)) << t.name;
        const ScalaTuning& tuning = std::get<ScalaTuning>(loaded);
        // The exact cents in the two-byte MTS form, then the whole cents of the GS form.
        for (const TuningFormat format : {TuningFormat::Mts2, TuningFormat::Gs}) {
            // Each format starts from a reset, so nothing of the previous temperament or format
            // stays.
            sysex(GS_RESET);
            for (const auto& message :
                 tuningMessages({tuning.whole, tuning.fine, 440.0, false, format})) {
                sysex(message);
            }
            for (int p = 0; p < 12; ++p) {
                // The GS form carries whole cents only, so it is held to the whole-cent table. The
                // two-byte MTS form is held to the exact cents, within one cent either way.
                const double expected = format == TuningFormat::Gs
                                            ? tuning.whole[static_cast<std::size_t>(p)]
                                            : tuning.fine[static_cast<std::size_t>(p)];
                EXPECT_NEAR(cents(plain[static_cast<std::size_t>(p)], pitchOf(p)), expected, 1.0)
                    << t.name << " in " << tuningFormatKey(format) << ", pitch class " << p;
            }
        }
    }
}

TEST_F(BuiltInSynth, TheMasterTuneOfGsAndOfTheUniversalMessageMoveEveryChannel) {
    const double plain = pitchOfA4(0);
    sysex(mtsMasterFineTuning(50.0));
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), 50.0, 0.5) << "universal master fine tuning";
    EXPECT_NEAR(cents(plain, pitchOfA4(3)), 50.0, 0.5) << "on every channel";
    // The expected result is -20 cents, not 50 - 20 = 30, so the GS master tune replaces the
    // universal one rather than adding to it; an argument of -200 comes out as -20 cents.
    sysex(gsMasterTune(-200));
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), -20.0, 0.5) << "GS master tune";
    // The scale tuning adds to the master tune: -20 - 16 = -36 cents.
    sysex(scaleTuning(1, JUST));
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), -36.0, 0.5) << "the scale tuning on top";
    sysex(GS_RESET);
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), 0.0, 0.5) << "a GS reset takes both back";
}

TEST_F(BuiltInSynth, OnlyAWholeGsDataSetWithARightChecksumIsTaken) {
    const double plain = pitchOfA4(0);
    Bytes wrong = scaleTuning(1, JUST);
    // Byte 20 is the checksum. It follows F0, four header bytes, three address bytes and twelve
    // data bytes, and precedes F7; flipping its low bit makes it wrong.
    wrong[20] ^= 0x01;
    sysex(wrong);
    Bytes otherModel = scaleTuning(1, JUST);
    // Byte 3 is the model ID, 42 in every GS data set here; 45 names another model.
    otherModel[3] = 0x45;
    sysex(otherModel);
    sysex(scaleTuning(1, JUST, 0x20));  // not a GS device ID
    // None of the three messages above may have changed the tuning.
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), 0.0, 0.5);

    // A at -17 cents brings the sum to 7 x 128: the checksum is 00.
    std::array<int, 12> seventeenFlat{};
    // The arithmetic: the address 40 + 11 + 40 is 145, eleven classes at 0 cents give 11 × 64 =
    // 704, and A at -17 gives 47. Since 145 + 704 + 47 = 896 = 7 × 128, no remainder is left for
    // the checksum.
    seventeenFlat[9] = -17;
    const Bytes zeroChecksum = scaleTuning(1, seventeenFlat);
    ASSERT_EQ(zeroChecksum[20], 0x00);
    sysex(zeroChecksum);
    // A checksum of zero is taken like any other.
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), -17.0, 0.5);

    sysex(scaleTuning(1, JUST, 0x7F));  // sent to all devices
    EXPECT_NEAR(cents(plain, pitchOfA4(0)), -16.0, 0.5);
}

TEST_F(BuiltInSynth, ACutoffOfZeroIsDarkerThanOneOf127) {
    send(0xC0, 81);  // saw wave: bright
    // Controller 74 at 0, the lowest cutoff.
    send(0xB0, 74, 0);
    const double dark = note(0, 60).slice(0.2, 1.2).spectralCentroid();
    send(0xB0, 74, 127);
    const double bright = note(0, 60).slice(0.2, 1.2).spectralCentroid();
    send(0xB0, 74, 64);
    const double neutral = note(0, 60).slice(0.2, 1.2).spectralCentroid();
    // Cutoff 0 must pull the spectral centroid well under that of the middle setting 64. Cutoff
    // 127 need only not fall below it, with 1 % allowed for measurement.
    EXPECT_LT(dark, 0.6 * neutral);
    EXPECT_GE(bright, neutral * 0.99);
}

TEST_F(BuiltInSynth, ALongReleaseRingsLongerAfterTheNoteOff) {
    send(0xB0, 91, 0);  // no reverb tail in the measurement
    send(0xC0, 0);
    // Controller 72 sets the release time, 0 being the shortest.
    send(0xB0, 72, 0);
    // The note is held 0.5 s and rendered 1.0 s more, so the slice from 0.6 to 1.0 s lies 0.1 to
    // 0.5 s after the note-off.
    const double shortRelease = note(0, 60, 0.5, 1.0).slice(0.6, 1.0).rms();
    send(0xB0, 72, 127);
    const double longRelease = note(0, 60, 0.5, 1.0).slice(0.6, 1.0).rms();
    EXPECT_GT(longRelease, 4 * shortRelease);
}

TEST_F(BuiltInSynth, ReverbLevelZeroRemovesTheTail) {
    // Reverb level at address 40 01 33, one data byte.
    const Bytes level64 = dataSet(0x10, {0x40, 0x01, 0x33, 64});
    const Bytes level0 = dataSet(0x10, {0x40, 0x01, 0x33, 0});
    send(0xC0, 115);  // woodblock: a dry sound ends at once
    sysex(level64);
    // The slice begins 0.5 s after the note-off, where only the reverb should remain.
    const double withReverb = note(0, 76, 0.2, 1.5).slice(0.7, 1.5).rms();
    sysex(level0);
    const double without = note(0, 76, 0.2, 1.5).slice(0.7, 1.5).rms();
    EXPECT_GT(withReverb, 1e-5);
    EXPECT_LT(without, 0.05 * withReverb);
    // The synth's effect state must hold the last byte written.
    EXPECT_EQ(synth->effects().reverbLevel, 0);
}

// A part's reverb and chorus sends are the controllers' alone, as on a GS module: at 0 nothing
// of the part reaches the effect, whatever the SoundFont's own send for the instrument.
TEST_F(BuiltInSynth, ASendOfZeroKeepsThePartDryWhateverTheSoundFontSends) {
    // 40 dB below is an amplitude ratio of 1 to 100.
    constexpr double DECIBELS_BELOW = 40.0;
    // Sets one send controller and plays the chord for 0.8 s. It then stops the notes with
    // controller 123 (all notes off) and measures the last 1.8 s of the 2.4 s rendered after that.
    auto tail = [&](int controller, int value) {
        send(0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value));
        // A piano chord, released: what rings 0.6 to 2.4 s after the note-off is the effect's.
        for (const int key : {48, 60, 64, 67}) {
            send(0x90, static_cast<std::uint8_t>(key), 110);
        }
        render(0.8);
        send(0xB0, 123, 0);
        return render(2.4).slice(0.6, 2.4).rms();
    };
    send(0xC0, 0);
    // The chorus alone: the reverb's level at 0 takes it out of what is heard.
    sysex(dataSet(0x10, {0x40, 0x01, 0x33, 0}));
    sysex(dataSet(0x10, {0x40, 0x01, 0x3A, 127}));  // chorus level
    sysex(dataSet(0x10, {0x40, 0x01, 0x3B, 80}));   // chorus feedback: a long chorus tail
    const double chorusAt64 = tail(93, 64);
    const double chorusAt0 = tail(93, 0);
    // The reset brings the effect settings back to their defaults, and the program is chosen again
    // after it.
    sysex(GS_RESET);
    send(0xC0, 0);
    const double reverbAt40 = tail(91, 40);
    const double reverbAt0 = tail(91, 0);
    ASSERT_GT(reverbAt40, 1e-5) << "the default send rings";
    EXPECT_LT(20 * std::log10(reverbAt0 / reverbAt40), -DECIBELS_BELOW)
        << reverbAt0 << " against " << reverbAt40;
    // The chorus is compared only when its tail is audible at all. The floor of 1e-12 keeps the
    // logarithm finite when the dry part is exactly silent.
    if (chorusAt64 > 1e-5) {
        EXPECT_LT(20 * std::log10(std::max(chorusAt0, 1e-12) / chorusAt64), -DECIBELS_BELOW)
            << chorusAt0 << " against " << chorusAt64;
    }
    // The sends in between still scale the effect.
    const double reverbAt127 = tail(91, 127);
    // Raising the send from 40 to 127 must at least double the tail.
    EXPECT_GT(reverbAt127, 2.0 * reverbAt40);
}

TEST_F(BuiltInSynth, NotesSoundAndEndAndAProgramChangeChangesTheTimbre) {
    send(0xB0, 91, 0);
    const Sound piano = note(0, 60, 1.0, 1.5);
    EXPECT_GT(piano.slice(0.1, 0.9).rms(), 0.002);
    // From 2.0 to 2.5 s is 1.0 to 1.5 s after the note-off, where the piano must have fallen below
    // 1 % of its held level.
    EXPECT_LT(piano.slice(2.0, 2.5).rms(), 0.01 * piano.slice(0.1, 0.9).rms());
    send(0xC0, 73);  // flute
    const Sound flute = note(0, 60, 1.0);
    const double a = piano.slice(0.2, 0.9).spectralCentroid();
    const double b = flute.slice(0.2, 0.9).spectralCentroid();
    // The piano and flute centroids must differ by more than 15 % of the larger one.
    EXPECT_GT(std::abs(a - b), 0.15 * std::max(a, b));
}

// Channel 10 keeps its drum kit through every reset, though the kit is read only when played.
TEST_F(BuiltInSynth, ChannelTenPlaysTheDrumKitAfterEveryKindOfReset) {
    constexpr int CLOSED_HI_HAT = 42;
    auto brightness = [&](int channel) {
        // Spectral centroid of the first 0.2 s of a 0.3 s note.
        return note(channel, CLOSED_HI_HAT, 0.3).slice(0.0, 0.2).spectralCentroid();
    };
    // Each reset comes with a label for the failure message. The first does nothing, so the state
    // as constructed is tested; the system reset is the one-byte status FF.
    const std::vector<std::pair<const char*, std::function<void()>>> resets{
        {"as made", [] {}},
        {"GS reset", [&] { sysex(GS_RESET); }},
        {"system reset", [&] { send(0xFF, 0); }},
        {"GM system on",
         [&] {
             // The universal non-realtime General MIDI System On message, addressed to all
             // devices.
             sysex({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
         }},
    };
    for (const auto& [name, reset] : resets) {
        reset();
        const double drum = brightness(9);
        const double piano = brightness(0);
        // Channel index 9 is MIDI channel 10, and its hi-hat must be more than twice as bright as
        // the piano on channel 0.
        EXPECT_GT(drum, 2.0 * piano) << name;
    }
}

// The module's defaults are the instrument window's initial positions: one table says both.
void expectWindowDefaults(const GsEffects& effects) {
    // Each row's three address bytes are packed big-endian into one number, so 40 01 33 becomes
    // 0x400133, the form effectByte takes.
    for (const EffectRow& row : EFFECT_ROWS) {
        const GsAddress a = effectAddress(row);
        const std::uint32_t address = std::uint32_t{a[0]} << 16 | std::uint32_t{a[1]} << 8 | a[2];
        EXPECT_EQ(effectByte(effects, address), effectParameter(row).initial)
            << "ScrollBar" << row.scrollBar << " at " << std::hex << address;
    }
}

// The module runs on the engine's major version 2 from 2.2 on; any other version is refused
// before anything of it is called.
TEST(EngineVersion, IsTwoPointTwoOrALaterTwo) {
    // Major, minor and micro version, and whether the module must accept that version.
    const struct {
        int major, minor, micro;
        bool supported;
    } cases[] = {{2, 3, 1, true},  {2, 2, 0, true},   {2, 4, 7, true},
                 {2, 1, 9, false}, {1, 1, 11, false}, {3, 0, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(engineVersionSupported(c.major, c.minor, c.micro), c.supported)
            << c.major << "." << c.minor << "." << c.micro;
    }
    int major = 0;
    int minor = 0;
    int micro = 0;
    // fluid_version reports the FluidSynth library linked into this program.
    fluid_version(&major, &minor, &micro);
    EXPECT_TRUE(engineVersionSupported(major, minor, micro)) << "the engine of this machine";
}

TEST(GsEffectDefaults, AreTheInstrumentWindowsInitialPositions) {
    expectWindowDefaults(GsEffects{});
}

TEST_F(BuiltInSynth, AGsResetBringsBackTheInstrumentWindowsInitialPositions) {
    // Moves two effect bytes off their defaults, 40 01 52 and the reverb level at 40 01 33, so the
    // reset has something to restore.
    sysex(dataSet(0x10, {0x40, 0x01, 0x52, 0x10}));
    sysex(dataSet(0x10, {0x40, 0x01, 0x33, 0x00}));
    EXPECT_EQ(effectByte(synth->effects(), 0x400152), 0x10);
    sysex(GS_RESET);
    expectWindowDefaults(synth->effects());
}

TEST(GsDataSetParsing, TakesAnyStartAddressAndTheWholeBlock) {
    // Device 11 is parsed, the three address bytes become 0x401149, and both data bytes are kept.
    const auto write = parseGsDataSet(dataSet(0x11, {0x40, 0x11, 0x49, 0x30, 0x50}));
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->address, 0x401149u);
    EXPECT_EQ(write->data, (Bytes{0x30, 0x50}));
    // Nine bytes, one fewer than the shortest data set that carries a data byte, are refused.
    EXPECT_FALSE(parseGsDataSet(Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7}));
    // A data byte of 0x80 does not fit in seven bits and is refused.
    EXPECT_FALSE(parseGsDataSet(dataSet(0x10, {0x40, 0x01, 0x33, 0x80})));
    // Block 0 maps to channel 9, blocks 1 to 9 to channels 0 to 8, and blocks A to F to channels
    // 10 to 15.
    EXPECT_EQ(channelOfPartBlock(0), 9);
    EXPECT_EQ(channelOfPartBlock(1), 0);
    EXPECT_EQ(channelOfPartBlock(9), 8);
    EXPECT_EQ(channelOfPartBlock(0xA), 10);
    EXPECT_EQ(channelOfPartBlock(0xF), 15);
}

TEST(GsEffectMapping, FollowsTheTableAndStaysInTheEnginesRanges) {
    GsEffects effects;
    // Writes every address from 40 01 30 to 40 01 5A at the lowest, middle and highest value.
    // After each write, every derived setting is checked against the range the engine takes.
    for (std::uint32_t address = 0x400130; address <= 0x40015A; ++address) {
        for (int v : {0, 64, 127}) {
            applyEffectByte(effects, address, static_cast<std::uint8_t>(v));
            const ReverbSettings r = reverbSettings(effects);
            const ChorusSettings c = chorusSettings(effects);
            EXPECT_TRUE(r.roomSize >= 0 && r.roomSize <= 1 && r.damping >= 0 && r.damping <= 1 &&
                        r.width >= 0 && r.width <= 1 && r.level >= 0 && r.level <= 1)
                << std::hex << address;
            EXPECT_TRUE(c.voices >= 1 && c.voices <= 99 && c.level >= 0 && c.level <= 10 &&
                        c.speedHz >= 0.1 && c.speedHz <= 5 && c.depthMs >= 0 && c.depthMs <= 256)
                << std::hex << address;
        }
    }
    // applyEffectByte reports false for 40 01 36, inside the range, and for 40 01 5B, just past
    // its end.
    EXPECT_FALSE(applyEffectByte(effects, 0x400136, 1));
    EXPECT_FALSE(applyEffectByte(effects, 0x40015B, 1));
    GsEffects longer;
    // The highest value at 40 01 34 must give a larger room than the defaults.
    applyEffectByte(longer, 0x400134, 127);
    EXPECT_GT(reverbSettings(longer).roomSize, reverbSettings(GsEffects{}).roomSize);
}

}  // namespace
}  // namespace tonvel::synth
