// Scala files as the format describes them, checked by what a module hears: the messages each
// form sends are decoded, and every pitch class must sound where the files put it, to the
// nearest step of the form (a hundredth of a cent in the two-byte form, half a cent in the
// whole-cent forms), or the files are refused with a message that says why.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tuning/scala.h"
#include "tuning/tuning_format.h"

namespace tonvel {
namespace {

using Pitches = std::array<double, PITCH_CLASSES>;

/// What a module makes of the messages: each pitch class's cents from equal temperament on
/// A4 = 440 Hz, its master tune and its own tuning together.
Pitches heard(const MidiMessages& messages) {
    double master = 0;
    Pitches classes{};
    auto fourteen = [](int msb, int lsb) { return ((msb << 7 | lsb) - 8192) / 81.92; };
    auto nibbles = [](const std::vector<std::uint8_t>& m, std::size_t at) {
        return ((m[at] << 12 | m[at + 1] << 8 | m[at + 2] << 4 | m[at + 3]) - 0x400) / 10.0;
    };
    for (const auto& m : messages) {
        if (m[1] == 0x41 && m[5] == 0x40 && m[6] == 0x00 && m[7] == 0x00) {  // GS master tune
            master = nibbles(m, 8);
        } else if (m[1] == 0x41 && m[5] == 0x40 && m[6] == 0x11 && m[7] == 0x40) {  // GS scale
            for (int p = 0; p < PITCH_CLASSES; ++p) {
                classes[static_cast<std::size_t>(p)] = m[8 + static_cast<std::size_t>(p)] - 64;
            }
        } else if (m[1] == 0x7F && m[3] == 0x04 && m[4] == 0x03) {  // master fine tuning
            master = fourteen(m[6], m[5]);
        } else if (m[1] == 0x7F && m[3] == 0x08 && m[4] == 0x08) {  // octave tuning, 1 byte
            for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
                classes[p] = m[8 + p] - 64;
            }
        } else if (m[1] == 0x7F && m[3] == 0x08 && m[4] == 0x09) {  // octave tuning, 2 bytes
            for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
                classes[p] = fourteen(m[8 + 2 * p], m[9 + 2 * p]);
            }
        } else if (m[1] == 0x43 && m[4] == 0x00) {  // XG master tune
            master = nibbles(m, 7);
        } else if (m[1] == 0x43 && m[4] == 0x08) {  // XG scale tuning, a class a message
            classes[static_cast<std::size_t>(m[6] - 0x41)] = m[7] - 64;
        }
    }
    for (double& c : classes) {
        c += master;
    }
    return classes;
}

/// How near a form sounds each pitch: the two-byte form to its steps, the others to the cent.
double tolerance(TuningFormat format) {
    return format == TuningFormat::Mts2 ? 0.0062 : 0.5;
}

constexpr std::array<TuningFormat, 4> FORMS{TuningFormat::Gs, TuningFormat::Mts1,
                                            TuningFormat::Mts2, TuningFormat::Xg};

std::string scl(const std::vector<std::string>& pitches) {
    std::string text =
        "! test.scl\n!\nA scale of the test\n " + std::to_string(pitches.size()) + "\n!\n";
    for (const std::string& p : pitches) {
        text += " " + p + "\n";
    }
    return text;
}

const std::string EQUAL = scl({"100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0",
                               "800.0", "900.0", "1000.0", "1100.0", "2/1"});

/// A .kbm: map size, notes 0..127, middle note, reference note and frequency, formal octave,
/// then the keys.
std::string kbm(int size, int middle, int reference, const std::string& hertz, int octave,
                const std::vector<std::string>& keys = {}) {
    std::string text = "! test.kbm\n" + std::to_string(size) + "\n0\n127\n" +
                       std::to_string(middle) + "\n" + std::to_string(reference) + "\n" + hertz +
                       "\n" + std::to_string(octave) + "\n! keys\n";
    for (const std::string& key : keys) {
        text += key + "\n";
    }
    return text;
}

/// Loads and sends in a form; the pitches heard, or the refusal.
std::variant<Pitches, ScalaError> loadAndHear(const std::string& scale,
                                              const std::optional<std::string>& mapping,
                                              TuningFormat format, int root = 0,
                                              double reference = 440.0) {
    const auto loaded =
        importScala(scale, mapping ? std::optional<std::string_view>(*mapping) : std::nullopt, root,
                    reference, format);
    if (const auto* error = std::get_if<ScalaError>(&loaded)) {
        return *error;
    }
    const ScalaTuning& t = std::get<ScalaTuning>(loaded);
    return heard(tuningMessages({t.whole, t.fine, t.referenceHertz, false, format}));
}

// Each pitch class's cents from equal temperament on A4 = 440 Hz, C first.
struct Heard {
    const char* what;
    std::string scale;
    std::optional<std::string> mapping;
    Pitches expected;
};

TEST(ScalaMapping, EveryFormSoundsEachPitchClassWhereTheFilesPutIt) {
    const double fifth = 1200.0 * std::log2(1.5);
    const Pitches zero{};
    const std::vector<Heard> cases{
        {"equal temperament, no mapping", EQUAL, std::nullopt, zero},
        {"a linear mapping from middle C at 261.6256 Hz", EQUAL, kbm(0, 60, 60, "261.6255653", 12),
         zero},
        {"a reference of 442 Hz", EQUAL, kbm(0, 60, 69, "442", 12),
         Pitches{7.851, 7.851, 7.851, 7.851, 7.851, 7.851, 7.851, 7.851, 7.851, 7.851, 7.851,
                 7.851}},
        {"a twelve-key mapping in order, its reference middle C", EQUAL,
         kbm(12, 60, 60, "261.6255653", 12,
             {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
         zero},
        // A scale that lists its fourth before its third, and a mapping that swaps them back:
        // read key by key, equal temperament (without the map, E and F 100 cents off).
        {"two degrees swapped back",
         scl({"100.0", "200.0", "300.0", "500.0", "400.0", "600.0", "700.0", "800.0", "900.0",
              "1000.0", "1100.0", "2/1"}),
         kbm(12, 60, 60, "261.6255653", 12,
             {"0", "1", "2", "3", "5", "4", "6", "7", "8", "9", "10", "11"}),
         zero},
        // Integers far past 64 bits, taken from their digits: 3^52/2^82 is 52 fifths less 30
        // octaves (an F 1.7 cents sharp), 3^84/2^133 seven Pythagorean commas (a D 35.8 flat).
        {"ratios of 25- and 41-digit integers",
         [] {
             std::vector<std::string> p{"100.0", "200.0", "300.0", "400.0",  "500.0",  "600.0",
                                        "700.0", "800.0", "900.0", "1000.0", "1100.0", "2/1"};
             p[4] = "6461081889226673298932241/4835703278458516698824704";
             p[1] =
                 "11972515182562019788602740026717047105681/"
                 "10889035741470030830827987437816582766592";
             return scl(p);
         }(),
         kbm(0, 60, 60, "261.6255653", 12),
         [&] {
             Pitches p{};
             p[5] = 52 * fifth - 30 * 1200.0 - 500.0;
             p[2] = 84 * fifth - 49 * 1200.0 - 200.0;
             return p;
         }()},
    };
    for (const Heard& c : cases) {
        for (const TuningFormat format : FORMS) {
            const auto result = loadAndHear(c.scale, c.mapping, format);
            ASSERT_TRUE(std::holds_alternative<Pitches>(result))
                << c.what << " in " << tuningFormatKey(format);
            const Pitches& got = std::get<Pitches>(result);
            for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
                EXPECT_NEAR(got[p], c.expected[p], tolerance(format))
                    << c.what << " in " << tuningFormatKey(format) << ", pitch class " << p;
            }
        }
    }
}

// Where the pitch classes do not fit a form with A at the reference, they move together and
// the reference the other way; the key sounds the same. Refused is only what no reference fits.
TEST(ScalaMapping, PitchesAFormCarriesOnlyOnAnotherReferenceAreMovedNotRefused) {
    // D 90 cents above its place: the two-byte form carries it as it is, the others move.
    const std::string wideD = scl({"100.0", "290.0", "300.0", "400.0", "500.0", "600.0", "700.0",
                                   "800.0", "900.0", "1000.0", "1100.0", "2/1"});
    // A4 at 466.22 Hz, past what any master tune carries (+100.21 cents): the classes take the
    // rest.
    const std::string high = kbm(0, 60, 69, "466.22", 12);
    const double highCents = 1200.0 * std::log2(466.22 / 440.0);
    // 415.3 Hz, a hair under a semitone down.
    const std::string baroque = kbm(0, 60, 69, "415.3", 12);
    const double baroqueCents = 1200.0 * std::log2(415.3 / 440.0);
    for (const TuningFormat format : FORMS) {
        const auto d = loadAndHear(wideD, std::nullopt, format);
        ASSERT_TRUE(std::holds_alternative<Pitches>(d)) << tuningFormatKey(format);
        for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
            EXPECT_NEAR(std::get<Pitches>(d)[p], p == 2 ? 90.0 : 0.0, tolerance(format))
                << tuningFormatKey(format) << " " << p;
        }
        for (const auto& [mapping, cents] :
             {std::pair{high, highCents}, std::pair{baroque, baroqueCents}}) {
            const auto moved = loadAndHear(EQUAL, mapping, format);
            ASSERT_TRUE(std::holds_alternative<Pitches>(moved)) << tuningFormatKey(format);
            for (const double c : std::get<Pitches>(moved)) {
                EXPECT_NEAR(c, cents, tolerance(format)) << tuningFormatKey(format);
            }
        }
    }
    const auto kept = importScala(wideD, std::nullopt, 0, 440.0, TuningFormat::Mts2);
    EXPECT_EQ(std::get<ScalaTuning>(kept).referenceHertz, 440.0) << "nothing moves that fits";
    const auto moved = importScala(wideD, std::nullopt, 0, 440.0, TuningFormat::Gs);
    EXPECT_GT(std::get<ScalaTuning>(moved).referenceHertz, 441.0);
    EXPECT_EQ(std::get<ScalaTuning>(moved).whole[2], 63);

    // 130 cents between D and the rest fit no whole-cent form; D 210 cents up not even two
    // bytes, whose classes reach only 100 cents up once the reference is at its top, 466.1 Hz.
    const auto tooWide = [](const char* d) {
        return scl({"100.0", d, "300.0", "400.0", "500.0", "600.0", "700.0", "800.0", "900.0",
                    "1000.0", "1100.0", "2/1"});
    };
    for (const auto& [scale, format, out] :
         {std::tuple{tooWide("330.0"), TuningFormat::Gs, 1.0},
          std::tuple{tooWide("330.0"), TuningFormat::Mts1, 1.0},
          std::tuple{tooWide("410.0"), TuningFormat::Mts2, 10.24}}) {
        const auto refused = importScala(scale, std::nullopt, 0, 440.0, format);
        ASSERT_TRUE(std::holds_alternative<ScalaError>(refused)) << tuningFormatKey(format);
        EXPECT_EQ(std::get<ScalaError>(refused).kind, ScalaError::Kind::DoesNotFit);
        EXPECT_NEAR(std::get<ScalaError>(refused).cents, out, 0.2) << tuningFormatKey(format);
    }
}

TEST(ScalaMapping, MappingsThatAreNotTwelvePitchClassesAreRefusedAtTheirLine) {
    const std::vector<std::string> identity{"0", "1", "2", "3", "4",  "5",
                                            "6", "7", "8", "9", "10", "11"};
    const std::vector<std::string> whiteKeys{"0", "x", "2", "x", "4", "5",
                                             "x", "7", "x", "9", "x", "11"};
    // The swap of the mapping: C sharp would sound at 200 cents and D at 100, a span
    // of 200 cents that no one octave tuning carries.
    const std::vector<std::string> swapped{"0", "2", "1", "3", "4",  "6",
                                           "5", "7", "8", "9", "11", "10"};
    const struct {
        const char* what;
        std::string scale;
        std::string mapping;
        ScalaError::Kind kind;
        int line;
    } cases[] = {
        // The head's lines start at 2 (the comment is line 1); the keys at 10.
        {"white keys only", EQUAL, kbm(12, 60, 69, "440", 12, whiteKeys),
         ScalaError::Kind::UnmappedKey, 11},
        {"a key the file leaves out", EQUAL,
         kbm(12, 60, 69, "440", 12, {identity.begin(), identity.end() - 1}),
         ScalaError::Kind::UnmappedKey, 0},
        {"a seven-key map", EQUAL, kbm(7, 60, 69, "440", 7, {"0", "2", "4", "5", "7", "9", "11"}),
         ScalaError::Kind::NotTwelveKeys, 2},
        {"a 31-key map", EQUAL, kbm(31, 60, 69, "440", 31), ScalaError::Kind::NotTwelveKeys, 2},
        {"a formal octave of seven", EQUAL, kbm(12, 60, 69, "440", 7, identity),
         ScalaError::Kind::WrongOctave, 8},
        {"a period of 3/1",
         scl({"100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0", "800.0", "900.0",
              "1000.0", "1100.0", "3/1"}),
         kbm(0, 60, 69, "440", 12), ScalaError::Kind::NotOctave, 0},
        {"degrees swapped a semitone apart", EQUAL, kbm(12, 60, 69, "440", 12, swapped),
         ScalaError::Kind::DoesNotFit, 0},
        // A key that plays a degree of the next octave would sound an octave away from the
        // rest: no tuning of pitch classes makes it.
        {"one key an octave up", EQUAL,
         kbm(12, 60, 69, "440", 12,
             {"0", "13", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
         ScalaError::Kind::DoesNotFit, 0},
    };
    for (const auto& c : cases) {
        for (const TuningFormat format : FORMS) {
            const auto result = importScala(c.scale, std::string_view(c.mapping), 0, 440.0, format);
            ASSERT_TRUE(std::holds_alternative<ScalaError>(result)) << c.what;
            EXPECT_EQ(std::get<ScalaError>(result).kind, c.kind) << c.what;
            EXPECT_EQ(std::get<ScalaError>(result).line, c.line) << c.what;
        }
    }
    // The swap's pitches are read as the mapping says, for all that no form carries them.
    const auto parsed = parseKbm(kbm(12, 60, 69, "440", 12, swapped));
    const auto pitches = pitchesThroughMapping(std::get<ScalaScale>(parseScl(EQUAL)),
                                               std::get<ScalaMapping>(parsed));
    const Pitches expected{0, 100, -100, 0, 0, 100, -100, 0, 0, 0, 100, -100};
    for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
        EXPECT_NEAR(std::get<FineTuning>(pitches)[p], expected[p], 1e-9) << p;
    }
}

TEST(ScalaExport, WritesTheShortestDecimalThatReadsBackTheSame) {
    const auto werck =
        importScala(scl({"90.225", "192.18", "294.135", "390.225", "498.045", "588.27", "696.09",
                         "792.18", "888.27", "996.09", "1092.18", "2/1"}),
                    std::nullopt, 0, 440.0);
    const std::string text = exportScl(std::get<ScalaTuning>(werck).fine, 0, "werck3");
    EXPECT_NE(text.find("\r\n 588.27\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n 90.225\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("9999"), std::string::npos) << text;
    EXPECT_EQ(text.find("0000"), std::string::npos) << text;
}

}  // namespace
}  // namespace tonvel
