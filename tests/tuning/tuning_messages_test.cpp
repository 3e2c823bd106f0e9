// Tuning beyond the GS scale tuning: presets on other roots, the reference pitch and its
// master-tune messages, MIDI Tuning Standard messages and Scala files. Bytes are written out
// here from the published message layouts, checksums from the rule.
#include "tuning/tuning_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "settings/settings_file.h"
#include "support/expected.h"
#include "tuning/scala.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options.h"

namespace tonvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// rotateToRoot moves pitch class p to (p + root) mod 12, so every interval is kept. For example,
// on root 2, class 11 lands at index 1.
TEST(RootRotation, EveryPresetOnEveryRootKeepsItsIntervals) {
    for (const Temperament& t : TEMPERAMENTS) {
        EXPECT_EQ(rotateToRoot(t.cents, 0), t.cents) << "on C the bytes are the table's";
        for (int root = 0; root < PITCH_CLASSES; ++root) {
            const Tuning rotated = rotateToRoot(t.cents, root);
            for (int p = 0; p < PITCH_CLASSES; ++p) {
                EXPECT_EQ(rotated[static_cast<std::size_t>((p + root) % PITCH_CLASSES)],
                          t.cents[static_cast<std::size_t>(p)])
                    << t.caption << " on root " << root;
            }
        }
    }
    // Meantone on D: D takes C's 0, E takes D's -7.
    const Tuning onD = rotateToRoot(TEMPERAMENTS[3].cents, 2);
    EXPECT_EQ(onD[2], 0);
    EXPECT_EQ(onD[4], -7);
}

// Tenths are 1200·log2(hz/440)·10, rounded. For example, 442 Hz is 7.851 cents, which rounds to 79
// tenths, and 430 Hz is -39.80 cents, or -398 tenths. Going back to hertz can be off by up to half
// a tenth of a cent, hence the 0.03 Hz tolerance.
TEST(ReferencePitch, IsCountedInTenthsOfACentFrom440) {
    const struct {
        double hertz;
        int tenths;
    } cases[] = {{440.0, 0}, {442.0, 79}, {415.3, -1000}, {466.16, 1000}, {430.0, -398}};
    for (const auto& c : cases) {
        EXPECT_EQ(referenceTenths(c.hertz), c.tenths) << c.hertz;
        EXPECT_NEAR(referenceHertz(c.tenths), c.hertz, 0.03) << c.hertz;
    }
    EXPECT_NEAR(referenceCents(442.0), 7.851, 5e-4);
}

// The GS value is 0x400 plus the tenths, split into four nibbles, most significant first. So 79
// gives 0x44F and -1000 gives 0x18. The universal value is 0x2000 plus 8192 steps per 100 cents,
// held at 0 and 0x3FFF. For example, 7.9 cents is 647 steps, which is 0x2287, sent as lsb 0x07 and
// msb 0x45.
TEST(MasterTune, GsNibblesAndTheUniversalFineTuning) {
    const struct {
        int tenths;
        Bytes gsValue;  // the four nibbles at 40 00 00
        Bytes mts;      // lsb, msb
    } cases[] = {
        {0, {0x00, 0x04, 0x00, 0x00}, {0x00, 0x40}},
        {79, {0x00, 0x04, 0x04, 0x0F}, {0x07, 0x45}},     // 0x044F; 0x2000 + 647
        {-1000, {0x00, 0x00, 0x01, 0x08}, {0x00, 0x00}},  // 0x0018; the bottom
        {1000, {0x00, 0x07, 0x0E, 0x08}, {0x7F, 0x7F}},   // 0x07E8; 0x3FFF at the top
        {5000, {0x00, 0x07, 0x0E, 0x08}, {0x7F, 0x7F}},   // beyond: the top
    };
    for (const auto& c : cases) {
        Bytes body{0x40, 0x00, 0x00};
        body.insert(body.end(), c.gsValue.begin(), c.gsValue.end());
        EXPECT_EQ(gsMasterTune(c.tenths), test::gsDataSet(body)) << c.tenths;
        // Tenths are divided by ten, so the universal message gets cents. The data sits lsb first,
        // then msb.
        const Bytes mts{0xF0, 0x7F, 0x7F, 0x04, 0x03, c.mts[0], c.mts[1], 0xF7};
        EXPECT_EQ(mtsMasterFineTuning(c.tenths / 10.0), mts) << c.tenths;
    }
    // The universal message carries the cents as they are: 442 Hz is +7.851 cents, 0x2283
    // (a tenth-rounded +7.9 would be 0x2287).
    EXPECT_EQ(mtsMasterFineTuning(referenceCents(442.0)),
              (Bytes{0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x03, 0x45, 0xF7}));
}

// The one-byte form carries each class as 0x40 plus whole cents, one byte per class.
TEST(MtsOctaveTuning, OneByteAndTwoByteFormsForChannelOne) {
    const Tuning just{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};
    Bytes one{0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x00, 0x00, 0x01};
    for (int c : just) {
        one.push_back(static_cast<std::uint8_t>(0x40 + c));
    }
    one.push_back(0xF7);
    EXPECT_EQ(mtsOctaveTuning1(just), one);

    // 14 bits a class, msb first: 0x2000 at 0, 8192 steps for 100 cents, ends held.
    const FineTuning fine{0, 100, -100, 1.955, -13.686, 50, -50, 0.01, 200, -200, 25, -25};
    const Bytes values{0x40, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0x41, 0x20, 0x37, 0x1F, 0x60, 0x00,
                       0x20, 0x00, 0x40, 0x01, 0x7F, 0x7F, 0x00, 0x00, 0x50, 0x00, 0x30, 0x00};
    Bytes two{0xF0, 0x7F, 0x7F, 0x08, 0x09, 0x00, 0x00, 0x01};
    two.insert(two.end(), values.begin(), values.end());
    two.push_back(0xF7);
    EXPECT_EQ(mtsOctaveTuning2(fine), two);
}

// A parse failure becomes a test failure, and an empty scale is returned so that the checks after
// it fail instead of reading a missing alternative.
ScalaScale scale(const std::string& text) {
    const auto parsed = parseScl(text);
    EXPECT_TRUE(std::holds_alternative<ScalaScale>(parsed)) << text;
    return std::holds_alternative<ScalaScale>(parsed) ? std::get<ScalaScale>(parsed) : ScalaScale{};
}

// The lines starting with '!' and the blank line between 32/27 and 81/64 are skipped. The count
// may have a leading space, and text after a pitch is ignored. The description is kept byte for
// byte. Ratios become cents, so 3/2 is 701.955, and the bare integer 2 is 1200.
TEST(ScalaFiles, PitchesAsCentsRatiosAndIntegersWithCommentsAndOddLineEnds) {
    const ScalaScale s = scale(
        "! pythagorean.scl\r\n!\r\nPythagorean \xE9t\xE9 tuning\r\n 12\r\n!\r\n"
        "256/243\r\n9/8 whole tone\r\n32/27\r\n\r\n81/64\r\n4/3\r\n729/512\r\n3/2\r\n"
        "128/81\r\n27/16\r\n16/9\r\n243/128\r\n2\r\n");
    EXPECT_EQ(s.description, "Pythagorean \xE9t\xE9 tuning");
    ASSERT_EQ(s.cents.size(), 12u);
    EXPECT_NEAR(s.cents[6], 701.955, 0.001);
    EXPECT_NEAR(s.cents[11], 1200.0, 1e-9);
    // A trailing dot still reads as cents, and a negative cent value is accepted.
    const ScalaScale cents = scale("cents\n3\n100.0\n-5.5 below\n1200.\n");
    EXPECT_EQ(cents.cents, (std::vector<double>{100.0, -5.5, 1200.0}));
    // The first line, even when empty, is the description, and a count of 0 is allowed.
    EXPECT_EQ(scale("\n0\n").description, "") << "an empty description is one";
}

TEST(ScalaFiles, RefusedWithTheLineThatIsWrong) {
    const struct {
        const char* text;
        ScalaError::Kind kind;
        int line;
    } cases[] = {
        {"! only a comment\n", ScalaError::Kind::NoCount, 0},
        {"desc\ntwelve\n", ScalaError::Kind::BadCount, 2},
        {"desc\n3\n100.0\n3/0\n2/1\n", ScalaError::Kind::BadPitch, 4},
        {"desc\n3\n100.0\nabc\n2/1\n", ScalaError::Kind::BadPitch, 4},
        {"desc\n3\n-3/2\n", ScalaError::Kind::BadPitch, 3},
        {"desc\n3\n100.0\n200.0\n", ScalaError::Kind::MissingPitch, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = parseScl(c.text);
        ASSERT_TRUE(std::holds_alternative<ScalaError>(parsed)) << c.text;
        EXPECT_EQ(std::get<ScalaError>(parsed).kind, c.kind) << c.text;
        EXPECT_EQ(std::get<ScalaError>(parsed).line, c.line) << c.text;
    }
}

// Twelve equal steps of 100 cents give zero deviation on every root.
TEST(ScalaFiles, TwelveNotesOnARootWithAKeepingTheReference) {
    // Equal temperament from cents is no deviation at all, on any root.
    std::string equal = "12-TET\n12\n";
    for (int k = 1; k <= 12; ++k) {
        equal += std::to_string(100 * k) + ".0\n";
    }
    for (int root = 0; root < PITCH_CLASSES; ++root) {
        const auto tuning = tuningFromScale(scale(equal), root);
        ASSERT_TRUE(std::holds_alternative<FineTuning>(tuning));
        for (double c : std::get<FineTuning>(tuning)) {
            EXPECT_NEAR(c, 0.0, 1e-9);
        }
    }
    // Pythagorean on C, checked against the chain of fifths: pitch class p is 700 k - 1200 m
    // cents from C for its place k in the chain, less 100 p, then moved so that A is 0.
    const ScalaScale pythagorean = scale(
        "p\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n729/512\n3/2\n128/81\n27/16\n16/9\n243/128\n2\n");
    const auto onC = std::get<FineTuning>(tuningFromScale(pythagorean, 0));
    const int fifths[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    auto ideal = [&](int p) {
        const double cents = fifths[p] * 1200.0 * std::log2(1.5);
        return std::fmod(cents + 12000.0, 1200.0) - 100.0 * p;
    };
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        // The result keeps A at 0, so the expected value is each class's ideal less A's ideal.
        EXPECT_NEAR(onC[static_cast<std::size_t>(p)], ideal(p) - ideal(9), 1e-6) << p;
    }

    // Eleven pitches of 1/1 parse as a scale, but only a twelve-note scale can become a tuning, so
    // the count comes back as the error value.
    const auto eleven = tuningFromScale(scale("x\n11\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n2\n"), 0);
    ASSERT_TRUE(std::holds_alternative<ScalaError>(eleven));
    EXPECT_EQ(std::get<ScalaError>(eleven).kind, ScalaError::Kind::WrongCount);
    EXPECT_EQ(std::get<ScalaError>(eleven).value, 11);
}

// The lines are read in order: map size, first note, last note, middle note, reference note,
// reference frequency, and octave degree, followed by the mapping.
TEST(ScalaFiles, AKeyboardMappingGivesTheMiddleAndTheReference) {
    const auto mapping = parseKbm(
        "! baroque.kbm\n12\n0\n127\n62\n69\n415.3\n12\n! mapping\n0\n1\n2\n3\n4\n5\n6\n7\n8\n"
        "9\n10\n11\n");
    ASSERT_TRUE(std::holds_alternative<ScalaMapping>(mapping));
    EXPECT_EQ(std::get<ScalaMapping>(mapping).middleNote, 62);
    EXPECT_EQ(std::get<ScalaMapping>(mapping).referenceNote, 69);
    EXPECT_DOUBLE_EQ(std::get<ScalaMapping>(mapping).referenceHertz, 415.3);
    const auto bad = parseKbm("12\n0\nx\n");
    ASSERT_TRUE(std::holds_alternative<ScalaError>(bad));
    EXPECT_EQ(std::get<ScalaError>(bad).line, 3);
}

// The master tune carries the same four nibbles as the GS one, for example 0x44F for 79 tenths.
TEST(XgTuning, MasterTuneAndTwelveParameterChangesOfPartOne) {
    // A parameter change carries no checksum: F0 43 1n 4C, address, data, F7.
    EXPECT_EQ(xgMasterTune(79),
              (Bytes{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x0F, 0xF7}));
    EXPECT_EQ(xgMasterTune(-1000),
              (Bytes{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0xF7}));
    const Tuning just{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};
    // There is one message per pitch class: the last address byte runs from 0x41 for class 0, and
    // the data is 0x40 plus the cents.
    const auto messages = xgScaleTuning(just);
    ASSERT_EQ(messages.size(), 12u);
    for (int p = 0; p < PITCH_CLASSES; ++p) {
        EXPECT_EQ(
            messages[static_cast<std::size_t>(p)],
            (Bytes{0xF0, 0x43, 0x10, 0x4C, 0x08, 0x00, static_cast<std::uint8_t>(0x41 + p),
                   static_cast<std::uint8_t>(0x40 + just[static_cast<std::size_t>(p)]), 0xF7}))
            << p;
    }
}

// A master-tune message is sent ahead of the tuning only when the reference is not 440 Hz or when
// always is set. With always set at 440, it carries 0 tenths.
TEST(TuningMessages, EachFormSendsTheReferenceFirstOnlyWhenItIsNot440) {
    const Tuning just{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};
    FineTuning exact{};
    std::copy(just.begin(), just.end(), exact.begin());
    // Class 1 is changed only in the exact cents. This shows that only the two-byte form reads the
    // exact values, while the other forms use whole cents.
    exact[1] = -7.82;
    Bytes gsTuning{0x40, 0x11, 0x40};
    for (int c : just) {
        gsTuning.push_back(static_cast<std::uint8_t>(0x40 + c));
    }
    // The one-byte form's master tune uses the unrounded 7.851 cents, not the 79 tenths that GS
    // gets.
    const double at442 = referenceCents(442.0);
    const struct {
        TuningFormat format;
        double hertz;
        bool always;
        MidiMessages expected;
    } cases[] = {
        {TuningFormat::Gs, 440.0, false, {test::gsDataSet(gsTuning)}},
        {TuningFormat::Gs, 442.0, false, {gsMasterTune(79), test::gsDataSet(gsTuning)}},
        {TuningFormat::Gs, 440.0, true, {gsMasterTune(0), test::gsDataSet(gsTuning)}},
        {TuningFormat::Mts1, 440.0, false, {mtsOctaveTuning1(just)}},
        {TuningFormat::Mts1, 442.0, false, {mtsMasterFineTuning(at442), mtsOctaveTuning1(just)}},
        {TuningFormat::Mts2, 440.0, false, {mtsOctaveTuning2(exact)}},
    };
    for (const auto& c : cases) {
        TuningToSend send{just, exact, c.hertz, c.always, c.format};
        EXPECT_EQ(tuningMessages(send), c.expected) << tuningFormatKey(c.format) << " " << c.hertz;
    }
    // Without exact cents the two-byte form carries the whole ones.
    FineTuning whole{};
    std::copy(just.begin(), just.end(), whole.begin());
    // With no exact cents given, the whole cents are widened into the fine values.
    EXPECT_EQ(tuningMessages({just, std::nullopt, 440.0, false, TuningFormat::Mts2}),
              MidiMessages{mtsOctaveTuning2(whole)});
    MidiMessages xg{xgMasterTune(-30)};
    for (const auto& m : xgScaleTuning(just)) {
        xg.push_back(m);
    }
    // The reference in hertz is turned back into -30 tenths for the XG master tune, which comes
    // before the twelve class messages.
    EXPECT_EQ(tuningMessages({just, exact, referenceHertz(-30), false, TuningFormat::Xg}), xg);
    // syxBytes joins the messages end to end with nothing between them.
    EXPECT_EQ(syxBytes({{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}),
              std::string("\xF0\x01\xF7\xF0\x02\xF7"));
}

// The steps a tuning of several parts goes in: each step holds one message for every part, so
// that the parts change together; the reference and the tuning standard's one message for all
// channels stand alone.
TEST(TuningMessages, SeveralPartsTakeEachStepTogether) {
    const Tuning just{0, -8, 4, 16, -14, -2, -10, 2, 14, -16, 14, -12};
    // Bit n of the mask is channel n + 1, and the builders take the zero-based index.
    const ChannelMask parts = 0b1000000101;  // channels 1, 3 and 10
    const auto gsOf = [&](int channel) {
        GsDataSet message;
        buildScaleTuning(message, just, channel);
        return Bytes(message.data(), message.data() + message.size());
    };
    const std::vector<MidiMessages> gs = {{gsMasterTune(79)}, {gsOf(0), gsOf(2), gsOf(9)}};
    // At 442 Hz the master tune is a step of its own, ahead of the step that holds one scale
    // tuning per part. At 440 Hz that first step is left out.
    EXPECT_EQ(tuningSteps({just, std::nullopt, 442.0, false, TuningFormat::Gs}, parts), gs);
    EXPECT_EQ(tuningSteps({just, std::nullopt, 440.0, false, TuningFormat::Gs}, CHANNEL_1),
              (std::vector<MidiMessages>{{gsOf(0)}}));
    // XG: step k is pitch class k of every part.
    const auto xg = tuningSteps({just, std::nullopt, 440.0, false, TuningFormat::Xg}, parts);
    ASSERT_EQ(xg.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(xg[k], (MidiMessages{xgScaleTuning(just, 0)[k], xgScaleTuning(just, 2)[k],
                                       xgScaleTuning(just, 9)[k]}))
            << k;
    }
    // The one-byte standard form goes as a single message for all channels instead of one per
    // part.
    EXPECT_EQ(tuningSteps({just, std::nullopt, 442.0, false, TuningFormat::Mts1}, parts),
              (std::vector<MidiMessages>{{mtsMasterFineTuning(referenceCents(442.0))},
                                         {mtsOctaveTuning1(just, ALL_CHANNELS)}}));
}

// A scale written as Scala publishes it, from ratios.
std::string sclOf(const char* name, const std::vector<std::string>& pitches) {
    // The count and every pitch carry a leading space, as published files do.
    std::string text = std::string("! ") + name + ".scl\n!\n" + name + "\n 12\n!\n";
    for (const auto& p : pitches) {
        text += " " + p + "\n";
    }
    return text;
}

// Ratios and cents are mixed, and some cents have five decimals.
const std::string WERCKMEISTER3 =
    sclOf("werck3", {"256/243", "192.18000", "32/27", "390.22500", "4/3", "1024/729", "696.09000",
                     "128/81", "888.26999", "16/9", "1092.18000", "2/1"});

TEST(ScalaFiles, ExportedAndLoadedAgainOnTheSameRootAndReferenceSoundsTheSame) {
    // Pitch of each class relative to 440 Hz equal temperament: the reference and the class's
    // deviation together.
    auto heard = [](const FineTuning& t, double hertz) {
        std::array<double, PITCH_CLASSES> cents{};
        for (int p = 0; p < PITCH_CLASSES; ++p) {
            cents[static_cast<std::size_t>(p)] =
                t[static_cast<std::size_t>(p)] + 1200.0 * std::log2(hertz / 440.0);
        }
        return cents;
    };
    // The scale is read with no mapping file, on root 8.
    const auto werck = importScala(WERCKMEISTER3, std::nullopt, 8, 440.0);
    ASSERT_TRUE(std::holds_alternative<ScalaTuning>(werck));
    FineTuning just{};
    std::copy(TEMPERAMENTS[1].cents.begin(), TEMPERAMENTS[1].cents.end(), just.begin());
    const struct {
        FineTuning tuning;
        int root;
        double hertz;
        bool kbm;
    } cases[] = {
        {std::get<ScalaTuning>(werck).fine, 8, 440.0, true},  // Werckmeister on A flat
        {std::get<ScalaTuning>(werck).fine, 0, 415.3, true},
        {FineTuning{}, 0, 440.0, false},
        {just, 0, 440.0, true},  // A at -16: the .kbm carries it
        {just, 2, 442.0, true},
    };
    for (const auto& c : cases) {
        // Of these cases, only the flat tuning at 440 Hz on root 0 needs no mapping file. Just
        // intonation has A at -16, so it needs one even on C at 440 Hz.
        ASSERT_EQ(needsKbm(c.tuning, c.root, c.hertz), c.kbm);
        const std::string scl = exportScl(c.tuning, c.root, "round trip");
        const std::string kbm = exportKbm(c.tuning, c.root, c.hertz);
        // The mapping file is passed in only where one is needed, so the export has to carry the
        // root and reference alone in the other case.
        const auto back = importScala(
            scl, c.kbm ? std::optional<std::string_view>(kbm) : std::nullopt, c.root, c.hertz);
        ASSERT_TRUE(std::holds_alternative<ScalaTuning>(back)) << scl << kbm;
        const ScalaTuning& t = std::get<ScalaTuning>(back);
        EXPECT_EQ(t.root, c.root);
        EXPECT_EQ(t.description, "round trip");
        const auto before = heard(c.tuning, c.hertz);
        const auto after = heard(t.fine, t.referenceHertz);
        for (int p = 0; p < PITCH_CLASSES; ++p) {
            EXPECT_NEAR(after[static_cast<std::size_t>(p)], before[static_cast<std::size_t>(p)],
                        1e-4)
                << "root " << c.root << " class " << p;
        }
        // Only when A sits at 0 do the deviations come back unchanged. Otherwise part of them can
        // move into the returned reference.
        if (c.tuning[9] == 0.0) {
            for (int p = 0; p < PITCH_CLASSES; ++p) {
                EXPECT_NEAR(t.fine[static_cast<std::size_t>(p)],
                            c.tuning[static_cast<std::size_t>(p)], 1e-4)
                    << "with A at 0 the values come back as they were";
            }
        }
    }
}

TEST(ScalaFiles, AMappingMovesTheRootAndTheReferenceAndIsCheckedForRange) {
    const std::string equal = sclOf("et", {"100.0", "200.0", "300.0", "400.0", "500.0", "600.0",
                                           "700.0", "800.0", "900.0", "1000.0", "1100.0", "2/1"});
    // Middle C at 261.6256 Hz is A4 at 440; note 62 gives the root D.
    const auto c = importScala(equal, "0\n0\n127\n62\n60\n261.625565\n12\n", 0, 440.0);
    ASSERT_TRUE(std::holds_alternative<ScalaTuning>(c));
    EXPECT_EQ(std::get<ScalaTuning>(c).root, 2);
    EXPECT_NEAR(std::get<ScalaTuning>(c).referenceHertz, 440.0, 1e-6);
    const struct {
        const char* kbm;
        ScalaError::Kind kind;
        int line;
    } refused[] = {
        {"0\n0\n127\n60\n200\n440\n12\n", ScalaError::Kind::BadMapping, 5},
        {"0\n0\n127\n60.5\n69\n440\n12\n", ScalaError::Kind::BadMapping, 4},
        {"0\n0\n127\n60\n69\n-440\n12\n", ScalaError::Kind::BadMapping, 6},
    };
    for (const auto& r : refused) {
        const auto result = importScala(equal, std::string_view(r.kbm), 0, 440.0);
        ASSERT_TRUE(std::holds_alternative<ScalaError>(result)) << r.kbm;
        EXPECT_EQ(std::get<ScalaError>(result).kind, r.kind) << r.kbm;
        EXPECT_EQ(std::get<ScalaError>(result).line, r.line) << r.kbm;
        EXPECT_TRUE(std::get<ScalaError>(result).inMapping());
    }
}

// With nothing stored, the defaults are root 0, 440 Hz and GS for any port.
TEST(TuningOptions, StoredValuesAndWhatIsLeftAtTheDefault) {
    SettingsFile settings;
    EXPECT_EQ(readTuningOptions(settings).root, 0);
    EXPECT_EQ(readTuningOptions(settings).referenceHertz, 440.0);
    EXPECT_EQ(readTuningFormat(settings, "Synth A"), TuningFormat::Gs);

    writeTuningOptions(settings, {7, 415.3});
    // A port name may hold spaces, colons and parentheses. A name with '=' or an empty name is
    // refused and nothing is written. Sections are written with CRLF line ends and a blank line
    // after each.
    EXPECT_TRUE(
        writeTuningFormat(settings, "FLUID Synth (1234):Synth input port", TuningFormat::Mts2));
    EXPECT_FALSE(writeTuningFormat(settings, "a=b", TuningFormat::Xg));
    EXPECT_FALSE(writeTuningFormat(settings, "", TuningFormat::Xg));
    EXPECT_EQ(settings.text(),
              "[tuning]\r\nroot=7\r\nreference=415.3\r\n\r\n"
              "[tuning_format]\r\nFLUID Synth (1234):Synth input port=mts2\r\n\r\n");

    const struct {
        const char* text;
        int root;
        double hertz;
    } files[] = {
        {"[tuning]\nroot=11\nreference=442\n", 11, 442.0},
        {"[TUNING]\nROOT=3\nReference=415.34\n", 3, 415.3},
        {"[tuning]\nroot=12\nreference=500\n", 0, 440.0},
        // Once offered, 466.2 Hz lies past what the master tunes carry: its nearest.
        {"[tuning]\nreference=466.2\n", 0, 466.1},
        {"[tuning]\nroot=-1\nreference=abc\n", 0, 440.0},
        {"[tuning]\nreference=nan\n", 0, 440.0},
    };
    for (const auto& f : files) {
        SettingsFile read;
        read.loadText(f.text);
        EXPECT_EQ(readTuningOptions(read).root, f.root) << f.text;
        EXPECT_DOUBLE_EQ(readTuningOptions(read).referenceHertz, f.hertz) << f.text;
    }
    SettingsFile formats;
    // Format keys match regardless of case, and an unknown key falls back to GS.
    formats.loadText("[tuning_format]\nSynth A=XG\nSynth B=mts3\n");
    EXPECT_EQ(readTuningFormat(formats, "Synth A"), TuningFormat::Xg);
    EXPECT_EQ(readTuningFormat(formats, "Synth B"), TuningFormat::Gs) << "unknown is GS";

    // Sharps and flats match regardless of case, and Cb wraps to 11. H is not a recognised name.
    EXPECT_EQ(rootFromName("C#"), 1);
    EXPECT_EQ(rootFromName("db"), 1);
    EXPECT_EQ(rootFromName("Cb"), 11);
    EXPECT_EQ(rootFromName("B"), 11);
    EXPECT_EQ(rootFromName("H"), std::nullopt);
}

}  // namespace
}  // namespace tonvel
