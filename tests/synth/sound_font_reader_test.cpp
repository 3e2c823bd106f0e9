/*
 * Builds SoundFont 2 files byte by byte and checks the module's SoundFontReader against
 * FluidSynth's own loader. Two engines load the same file, one with the reader added before
 * loading, and each play step must render bit-identical floats on both. Writer lays out
 * little-endian RIFF chunks and patches each chunk's size after its body. writeLevel emits the
 * header, bag, modulator and generator chunks of one level, and fileBytes assembles the whole
 * file. Further tests feed files that readSoundFontTables must refuse, which the engine then loads
 * itself, and cut a file short while a voice plays from it.
 */
#include "midi/synth/sound_font_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "midi/synth/sound_font_tables.h"

namespace tonvel::synth {
namespace {

// Sample rate of both engines and of every sample in the test files.
constexpr int RATE = 44100;
// Frames rendered per write call.
constexpr int BLOCK = 64;

// Generator numbers of the file format.
enum : std::uint16_t {
    START_OFFSET = 0,
    FILTER_CUTOFF = 8,
    REVERB_SEND = 16,
    PAN = 17,
    UNUSED = 14,
    INSTRUMENT = 41,
    KEY_RANGE = 43,
    VELOCITY_RANGE = 44,
    ATTENUATION = 48,
    COARSE_TUNE = 51,
    FINE_TUNE = 52,
    SAMPLE_ID = 53,
    SAMPLE_MODES = 54,
    EXCLUSIVE_CLASS = 57,
    ROOT_KEY = 58,
};

// Packs a key or velocity range with the low end in the low byte; range(61, 127) is 0x7F3D.
std::uint16_t range(int low, int high) {
    return static_cast<std::uint16_t>(low | high << 8);
}

// A SoundFont 2 file made in the test: the records as the file holds them.
struct Generator {
    std::uint16_t id;
    std::uint16_t amount;
};
// One modulator record as the file holds it, five 16-bit words; amountSource and transform default
// to 0.
struct Modulator {
    std::uint16_t source;
    std::uint16_t destination;
    std::int16_t amount;
    std::uint16_t amountSource = 0;
    std::uint16_t transform = 0;
};
struct ZoneRecord {
    std::vector<Generator> generators;
    std::vector<Modulator> modulators;
};
struct Group {
    std::string name;
    std::uint16_t program = 0;
    std::uint16_t bank = 0;
    std::vector<ZoneRecord> zones;
};
// A sample header. start and end index the data points and the loop lies between them; rootKey 60,
// correction 0 and type 1 are the defaults.
struct Sample {
    std::uint32_t start, end, loopStart, loopEnd;
    std::uint8_t rootKey = 60;
    std::int8_t correction = 0;
    std::uint16_t type = 1;
};
// Everything a test file holds; fileBytes turns it into bytes.
struct FileRecords {
    std::vector<std::int16_t> data;
    std::vector<Sample> samples;
    std::vector<Group> instruments;
    std::vector<Group> presets;
};

// Modulator sources: velocity (a general controller), and MIDI controllers.
constexpr std::uint16_t VELOCITY_NEGATIVE = 0x0102;
constexpr std::uint16_t VELOCITY_SWITCH_NEGATIVE = 0x0D02;
// Bit 7 marks a MIDI controller and the low seven bits give its number, which is how this constant
// is built.
constexpr std::uint16_t CONTROLLER_1 = 0x0081;
constexpr std::uint16_t CONTROLLER_74 = 0x0080 | 74;

/// A SoundFont file of the test's own, gone with the test.
class SoundFontFile {
  public:
    // Each file takes its name from the process id alone, so only one may exist at a time in a
    // process; the tests below keep to that.
    explicit SoundFontFile(const std::vector<std::uint8_t>& bytes)
        : m_path(std::filesystem::temp_directory_path() /
                 ("tonvel-reader-" + std::to_string(::getpid()) + ".sf2")) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any engine opens it.
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~SoundFontFile() { std::filesystem::remove(m_path); }
    SoundFontFile(const SoundFontFile&) = delete;
    SoundFontFile& operator=(const SoundFontFile&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Appends little-endian values and raw bytes to out.
class Writer {
  public:
    void word(std::uint32_t value) { bytes(value, 2); }
    void dword(std::uint32_t value) { bytes(value, 4); }
    // Names take exactly 20 bytes, zero-padded; a longer text is cut to 20.
    void name(const std::string& text) {
        std::string padded = text;
        padded.resize(20, '\0');
        out.insert(out.end(), padded.begin(), padded.end());
    }
    void id(const char* four) { out.insert(out.end(), four, four + 4); }
    // A chunk whose body fill() writes; its size is put in afterwards.
    void chunk(const char* four, const std::function<void()>& fill) {
        id(four);
        // This is an index, not an iterator, because fill may grow out and reallocate it; that is
        // also what lets chunks nest.
        const std::size_t at = out.size();
        dword(0);
        fill();
        // The size counts the body only, not the id or the size field.
        const auto size = static_cast<std::uint32_t>(out.size() - at - 4);
        for (int i = 0; i < 4; ++i) {
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        // A body of odd size gets one pad byte that the size leaves out, as RIFF requires.
        if (size % 2 != 0) {
            out.push_back(0);
        }
    }
    std::vector<std::uint8_t> out;

  private:
    void bytes(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
};

// Writes one level's four chunks in file order: headers, bags, modulators, generators. Each header
// holds the index of its first bag, a running count of zones, and the closing record holds the
// total. For example, groups of 4 and 1 zones get 0 and 4, with 5 in the closing record.
void writeLevel(Writer& w, const std::vector<Group>& groups, bool presets) {
    const char* header = presets ? "phdr" : "inst";
    w.chunk(header, [&] {
        std::uint32_t bag = 0;
        for (const Group& g : groups) {
            w.name(g.name);
            if (presets) {
                w.word(g.program);
                w.word(g.bank);
            }
            w.word(bag);
            if (presets) {
                // The preset header's last three 32-bit fields are written as zero.
                w.dword(0), w.dword(0), w.dword(0);
            }
            bag += static_cast<std::uint32_t>(g.zones.size());
        }
        w.name("EOP");
        if (presets) {
            w.word(0), w.word(0);
        }
        w.word(bag);
        if (presets) {
            w.dword(0), w.dword(0), w.dword(0);
        }
    });
    // Each zone's bag gives the index of its first generator and first modulator. The closing bag
    // holds the totals, where the last zone's lists end.
    w.chunk(presets ? "pbag" : "ibag", [&] {
        std::uint32_t gen = 0;
        std::uint32_t mod = 0;
        for (const Group& g : groups) {
            for (const ZoneRecord& z : g.zones) {
                w.word(gen), w.word(mod);
                gen += static_cast<std::uint32_t>(z.generators.size());
                mod += static_cast<std::uint32_t>(z.modulators.size());
            }
        }
        w.word(gen), w.word(mod);
    });
    w.chunk(presets ? "pmod" : "imod", [&] {
        for (const Group& g : groups) {
            for (const ZoneRecord& z : g.zones) {
                for (const Modulator& m : z.modulators) {
                    w.word(m.source), w.word(m.destination);
                    w.word(static_cast<std::uint16_t>(m.amount));
                    w.word(m.amountSource), w.word(m.transform);
                }
            }
        }
        // The closing modulator record, five zero words.
        for (int i = 0; i < 5; ++i) {
            w.word(0);
        }
    });
    w.chunk(presets ? "pgen" : "igen", [&] {
        for (const Group& g : groups) {
            for (const ZoneRecord& z : g.zones) {
                for (const Generator& gen : z.generators) {
                    w.word(gen.id), w.word(gen.amount);
                }
            }
        }
        // The closing generator record, four zero bytes.
        w.dword(0);
    });
}

// The RIFF size is written as 0 here and patched at the end with the total length less the 8 bytes
// of id and size.
std::vector<std::uint8_t> fileBytes(const FileRecords& records) {
    Writer w;
    w.id("RIFF");
    w.dword(0);
    w.id("sfbk");
    w.chunk("LIST", [&] {
        w.id("INFO");
        // Format version 2.1.
        w.chunk("ifil", [&] { w.word(2), w.word(1); });
        w.chunk("INAM", [&] { w.name("test"); });
    });
    w.chunk("LIST", [&] {
        w.id("sdta");
        w.chunk("smpl", [&] {
            for (std::int16_t value : records.data) {
                w.word(static_cast<std::uint16_t>(value));
            }
        });
    });
    w.chunk("LIST", [&] {
        w.id("pdta");
        // The file's order: preset level, then instrument level, then samples.
        Writer presets;
        writeLevel(presets, records.presets, true);
        Writer instruments;
        writeLevel(instruments, records.instruments, false);
        w.out.insert(w.out.end(), presets.out.begin(), presets.out.end());
        w.out.insert(w.out.end(), instruments.out.begin(), instruments.out.end());
        w.chunk("shdr", [&] {
            for (const Sample& s : records.samples) {
                // Each sample header is 46 bytes: a 20-byte name, five 32-bit values, the root
                // key, the correction and two 16-bit words.
                w.name("sample");
                w.dword(s.start), w.dword(s.end), w.dword(s.loopStart), w.dword(s.loopEnd);
                w.dword(RATE);
                w.out.push_back(s.rootKey);
                w.out.push_back(static_cast<std::uint8_t>(s.correction));
                w.word(0), w.word(s.type);
            }
            w.name("EOS");
            // The closing sample record: a 20-byte name and 26 zero bytes, 46 in all.
            for (int i = 0; i < 26; ++i) {
                w.out.push_back(0);
            }
        });
    });
    const auto size = static_cast<std::uint32_t>(w.out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        w.out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    return w.out;
}

// Two looped waves, a bright one and a dull one, each followed by the 46 silent points the
// format asks for.
FileRecords twoWaves() {
    FileRecords records;
    for (int wave = 0; wave < 2; ++wave) {
        const auto start = static_cast<std::uint32_t>(records.data.size());
        // Each wave is 0.1 s of a 441 Hz tone, 4410 points long. The bright wave adds its fifth
        // harmonic at half amplitude and peaks below 1.5 × 12000 = 18000, inside the 16-bit range.
        for (int i = 0; i < 4410; ++i) {
            const double phase = 2 * M_PI * 441.0 * i / RATE;
            const double value =
                wave == 0 ? std::sin(phase) + 0.5 * std::sin(5 * phase) : std::sin(phase);
            records.data.push_back(static_cast<std::int16_t>(12000 * value));
        }
        const auto end = static_cast<std::uint32_t>(records.data.size());
        records.data.insert(records.data.end(), 46, 0);
        // The loop starts and ends 100 points in from each end, with root key 69; correction and
        // type keep their defaults.
        records.samples.push_back({start, end, start + 100, end - 100, 69});
    }
    return records;
}

// What the file format lets a zone say in more than one way, as the engine's own reader resolves
// it: generators repeated, ranges out of their place, generators after the sample or instrument,
// generators that mean nothing at the preset level, unused numbers, and global generators and
// modulators that a zone's own replace.
FileRecords everyWayOfSayingIt() {
    FileRecords records = twoWaves();
    // Velocity to cutoff at -1800, scaled by a second velocity source. The last zone of "layered"
    // repeats its sources and destination with amount 0.
    const Modulator velocityToCutoff{VELOCITY_NEGATIVE, FILTER_CUTOFF, -1800,
                                     VELOCITY_SWITCH_NEGATIVE};
    // In instrument 0, a zone without a sample comes first and acts as the global zone. The third
    // zone lists its velocity range before its key range, pan twice, an unused number and a tune
    // after its sample. The last zone sets its own root key and exclusive class.
    records.instruments.push_back(
        {"layered",
         0,
         0,
         {
             {{{ATTENUATION, 30}, {FILTER_CUTOFF, 9000}}, {velocityToCutoff}},
             {{{KEY_RANGE, range(0, 60)}, {PAN, 200}, {ATTENUATION, 50}, {SAMPLE_ID, 0}}, {}},
             {{{VELOCITY_RANGE, range(0, 127)},
               {KEY_RANGE, range(70, 80)},
               {SAMPLE_MODES, 1},
               {PAN, 100},
               {PAN, static_cast<std::uint16_t>(-300)},
               {UNUSED, 5},
               {SAMPLE_ID, 1},
               {COARSE_TUNE, 12}},
              {{CONTROLLER_1, FILTER_CUTOFF, -2400}}},
             {{{KEY_RANGE, range(61, 127)}, {ROOT_KEY, 72}, {EXCLUSIVE_CLASS, 3}, {SAMPLE_ID, 0}},
              {{velocityToCutoff.source, FILTER_CUTOFF, 0, velocityToCutoff.amountSource}}},
         }});
    // Instrument 1 has one zone: fine tune 30 on the dull wave.
    records.instruments.push_back({"plain", 0, 0, {{{{FINE_TUNE, 30}, {SAMPLE_ID, 1}}, {}}}});
    const Modulator brightness{CONTROLLER_74, FILTER_CUTOFF, 2000};
    // Program 0 has a global zone with a sample offset and a modulator. It then has a zone for
    // keys 0 to 100 on instrument 0 and one for velocities 64 to 127 on instrument 1, the latter
    // repeating the global modulator at -500.
    records.presets.push_back(
        {"first",
         0,
         0,
         {
             {{{REVERB_SEND, 300}, {ATTENUATION, 20}, {START_OFFSET, 100}}, {brightness}},
             {{{KEY_RANGE, range(0, 100)}, {INSTRUMENT, 0}, {COARSE_TUNE, 7}}, {}},
             {{{VELOCITY_RANGE, range(64, 127)}, {FINE_TUNE, 20}, {INSTRUMENT, 1}},
              {{brightness.source, brightness.destination, -500}}},
         }});
    // Program 1 plays instrument 1 alone; the refusal cases below change instrument 1 and play
    // this program.
    records.presets.push_back({"kept", 1, 0, {{{{PAN, 400}, {INSTRUMENT, 1}}, {}}}});
    records.presets.push_back(
        {"second", 2, 0, {{{{PAN, static_cast<std::uint16_t>(-400)}, {INSTRUMENT, 0}}, {}}}});
    // Bank 128, the drum bank, reusing instrument 0.
    records.presets.push_back({"drums", 0, 128, {{{{INSTRUMENT, 0}}, {}}}});
    return records;
}

/// An engine with the module's reader, or one reading the whole SoundFont itself. (Reading only
/// the samples of the presets in use, the engine gives each sample a buffer of its own, and what
/// it reads past a sample's end then differs from the points that follow it in the file.)
struct Engine {
    // With ownReader true, the module's reader is added before the file is loaded, so the load
    // goes through it; with false, loading is left to FluidSynth. A failed load leaves fontId
    // negative.
    explicit Engine(const std::string& soundFont, bool ownReader) {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", RATE);
        synth = new_fluid_synth(settings);
        if (ownReader) {
            reader = &SoundFontReader::addTo(synth);
        }
        fontId = fluid_synth_sfload(synth, soundFont.c_str(), 1);
    }
    // The synth is deleted before the settings it was made from.
    ~Engine() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::vector<float> render(int frames) {
        // Interleaved stereo: left samples sit at even indexes and right at odd, hence the offsets
        // 2 × at and 2 × at + 1 with a stride of 2.
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        for (int at = 0; at < frames; at += BLOCK) {
            fluid_synth_write_float(synth, BLOCK, out.data(), 2 * at, 2, out.data(), 2 * at + 1, 2);
        }
        return out;
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    SoundFontReader* reader = nullptr;
    int fontId = -1;
};

/// Plays the same on both engines and tells where their sound first differs, or nothing.
std::string firstDifference(Engine& own, Engine& theirs,
                            const std::function<void(fluid_synth_t*)>& play, int frames,
                            const std::string& what) {
    // Each engine gets the same events, then renders the same number of frames. Engine state
    // carries over between calls, so a test's steps build on each other.
    play(own.synth);
    play(theirs.synth);
    const std::vector<float> a = own.render(frames);
    const std::vector<float> b = theirs.render(frames);
    // The comparison is bit for bit, so any difference at all, however small, fails.
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0) {
        return {};
    }
    double peak = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > peak) {
            peak = std::fabs(a[i] - b[i]);
            at = i;
        }
    }
    // The index is halved because frames are interleaved pairs.
    return what + ": differs by up to " + std::to_string(peak) + " at frame " +
           std::to_string(at / 2);
}

// Chords across the keyboard at three velocities, a bend, the modulation wheel and a brighter
// sound, then their release.
void playAround(fluid_synth_t* synth, int channel, int bank, int program, int fontId) {
    fluid_synth_program_select(synth, channel, fontId, bank, program);
    const int keys[] = {28, 45, 60, 72, 84, 96};
    const int velocities[] = {25, 80, 127};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        // Velocities cycle 25, 80, 127, so key 28 gets 25, key 45 gets 80 and keys 60 and 96 get
        // 127.
        fluid_synth_noteon(synth, channel, keys[i], velocities[i % 3]);
    }
    // Bend 9000, above the centre of 8192; the modulation wheel goes to 90 and controller 74 to
    // 100.
    fluid_synth_pitch_bend(synth, channel, 9000);
    fluid_synth_cc(synth, channel, 1, 90);
    fluid_synth_cc(synth, channel, 74, 100);
}

// Ends the notes and returns the bend, wheel and controller 74 to their centre or rest values, so
// each preset starts from the same controller state.
void releaseAll(fluid_synth_t* synth, int channel) {
    fluid_synth_all_notes_off(synth, channel);
    fluid_synth_pitch_bend(synth, channel, 8192);
    fluid_synth_cc(synth, channel, 1, 0);
    fluid_synth_cc(synth, channel, 74, 64);
}

class EveryPreset : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryPreset, SoundsAsTheEnginesOwnReaderMakesIt) {
    const char* soundFont = GetParam();
    if (!std::filesystem::exists(soundFont)) {
        GTEST_SKIP() << soundFont << " is not installed";
    }
    // Both engines load the same file, and fontsRead of 1 shows the module's reader took it.
    Engine own(soundFont, true);
    Engine theirs(soundFont, false);
    ASSERT_GE(own.fontId, 0);
    ASSERT_EQ(own.fontId, theirs.fontId);
    ASSERT_EQ(own.reader->fontsRead(), 1);

    // The same presets, in the same order, by the same names.
    std::vector<std::pair<int, int>> presets;
    fluid_sfont_t* ownFont = fluid_synth_get_sfont(own.synth, 0);
    fluid_sfont_t* theirFont = fluid_synth_get_sfont(theirs.synth, 0);
    fluid_sfont_iteration_start(ownFont);
    fluid_sfont_iteration_start(theirFont);
    // Walks both fonts in step. The module's font must not run out first, nor have any preset left
    // after the loop.
    while (fluid_preset_t* theirPreset = fluid_sfont_iteration_next(theirFont)) {
        fluid_preset_t* ownPreset = fluid_sfont_iteration_next(ownFont);
        ASSERT_NE(ownPreset, nullptr);
        EXPECT_STREQ(fluid_preset_get_name(ownPreset), fluid_preset_get_name(theirPreset));
        EXPECT_EQ(fluid_preset_get_banknum(ownPreset), fluid_preset_get_banknum(theirPreset));
        EXPECT_EQ(fluid_preset_get_num(ownPreset), fluid_preset_get_num(theirPreset));
        presets.emplace_back(fluid_preset_get_banknum(theirPreset),
                             fluid_preset_get_num(theirPreset));
    }
    EXPECT_EQ(fluid_sfont_iteration_next(ownFont), nullptr);
    ASSERT_GT(presets.size(), 128u);

    // Every preset on channel 1 and, a beat later, the drum kit on channel 10 under it.
    for (const auto& [bank, program] : presets) {
        const std::string what =
            "bank " + std::to_string(bank) + " program " + std::to_string(program);
        // Before C++20 a lambda cannot capture structured bindings, so bank and program are copied
        // into init-captures.
        const auto play = [&, bank = bank, program = program](fluid_synth_t* synth) {
            // own.fontId serves both engines, which the assertion above showed to be equal.
            playAround(synth, 0, bank, program, own.fontId);
        };
        // Each step renders a tenth of a second, and the notes stay on, so the later steps still
        // hear them.
        ASSERT_EQ(firstDifference(own, theirs, play, RATE / 10, what), "");
        const auto drums = [&](fluid_synth_t* synth) {
            // Drum keys run from 36 to 75 by program; program 45, for example, plays key 41. Key
            // 42 comes with it at velocity 60.
            fluid_synth_noteon(synth, 9, 36 + program % 40, 100);
            fluid_synth_noteon(synth, 9, 42, 60);
        };
        ASSERT_EQ(firstDifference(own, theirs, drums, RATE / 10, what + " with drums"), "");
        const auto release = [](fluid_synth_t* synth) {
            releaseAll(synth, 0);
            releaseAll(synth, 9);
        };
        // The release is rendered for a fifth of a second.
        ASSERT_EQ(firstDifference(own, theirs, release, RATE / 5, what + " released"), "");
    }
}

// The two General MIDI SoundFonts of the system's packages.
INSTANTIATE_TEST_SUITE_P(GeneralMidiSoundFonts, EveryPreset,
                         ::testing::Values("/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                           "/usr/share/sounds/sf2/TimGM6mb.sf2"));

TEST(SoundFontReader, AFileThatSaysThingsInEveryWayTheFormatAllowsSoundsAsTheEngineReadsIt) {
    const SoundFontFile file(fileBytes(everyWayOfSayingIt()));
    Engine own(file.path(), true);
    Engine theirs(file.path(), false);
    ASSERT_GE(own.fontId, 0);
    ASSERT_EQ(own.fontId, theirs.fontId);
    ASSERT_EQ(own.reader->fontsRead(), 1);
    // All four presets of the test file.
    for (const auto& [bank, program] : {std::pair{0, 0}, {0, 1}, {0, 2}, {128, 0}}) {
        const std::string what =
            "bank " + std::to_string(bank) + " program " + std::to_string(program);
        for (int velocity : {30, 100}) {
            const auto play = [&, bank = bank, program = program](fluid_synth_t* synth) {
                fluid_synth_program_select(synth, 0, own.fontId, bank, program);
                // The keys reach each zone: 40 lies below 61, 65 and 90 lie in 61 to 127, 75 is
                // also in 70 to 80, and 110 is beyond program 0's key range of 0 to 100. Velocity
                // 30 falls below the 64 to 127 zone, while 100 lies inside it.
                for (int key : {40, 65, 75, 90, 110}) {
                    fluid_synth_noteon(synth, 0, key, velocity);
                }
                fluid_synth_cc(synth, 0, 74, 120);
                fluid_synth_cc(synth, 0, 1, 127);
            };
            ASSERT_EQ(firstDifference(own, theirs, play, RATE / 5, what), "");
            const auto release = [](fluid_synth_t* synth) { releaseAll(synth, 0); };
            ASSERT_EQ(firstDifference(own, theirs, release, RATE / 5, what + " released"), "");
        }
    }
}

// The largest absolute sample.
float peak(const std::vector<float>& sound) {
    float most = 0;
    for (float v : sound) {
        most = std::max(most, std::fabs(v));
    }
    return most;
}

// An editor rewriting the SoundFont in place cuts the mapped file short under the voices: the
// program goes on, silent on that SoundFont, instead of ending on a bus error.
TEST(SoundFontReader, ASoundFontCutShortWhileItPlaysFallsSilentAndTheProgramGoesOn) {
    const SoundFontFile file(fileBytes(everyWayOfSayingIt()));
    Engine own(file.path(), true);
    ASSERT_EQ(own.reader->fontsRead(), 1);
    // Program 1 plays instrument 1.
    fluid_synth_program_select(own.synth, 0, own.fontId, 0, 1);
    fluid_synth_noteon(own.synth, 0, 60, 100);
    // The note must be audible before the file is cut.
    const float before = peak(own.render(RATE / 5));
    ASSERT_GT(before, 0.01f);

    // Cuts the file to nothing while the voice still plays from it.
    std::filesystem::resize_file(file.path(), 0);
    own.render(RATE / 5);  // the sounding voice reads lost pages
    fluid_synth_all_notes_off(own.synth, 0);
    // Two seconds for the released voice to end.
    own.render(2 * RATE);
    fluid_synth_noteon(own.synth, 0, 64, 100);
    // A new note on the cut SoundFont must stay under 5 % of the first note's peak.
    EXPECT_LT(peak(own.render(RATE / 5)), 0.05f * before);
}

// Each case changes the test file in one way that readSoundFontTables must refuse. The module then
// reads no font, yet program 1 still sounds through the engine's own loader.
TEST(SoundFontReader, LeavesToTheEngineAFileItWouldNotReadAlike) {
    struct Case {
        const char* what;
        std::function<void(FileRecords&)> change;
    };
    const Case cases[] = {
        {"a modulator with a transform",
         [](FileRecords& r) {
             // Transform 2 instead of 0.
             r.instruments[1].zones[0].modulators.push_back({CONTROLLER_1, PAN, 100, 0, 2});
         }},
        {"a modulator the same as a later one",
         [](FileRecords& r) {
             // Two modulators with the same source, destination and amount source.
             r.instruments[1].zones[0].modulators = {{CONTROLLER_1, PAN, 100},
                                                     {CONTROLLER_1, PAN, 300}};
         }},
        {"a modulator from data entry",
         [](FileRecords& r) {
             r.instruments[1].zones[0].modulators.push_back({0x0086, PAN, 100});
         }},
        {"two presets of one bank and program",
         [](FileRecords& r) {
             // A second preset at bank 0, program 1, the same place as "kept".
             r.presets.push_back({"again", 1, 0, r.presets[0].zones});
         }},
        {"a global zone after another zone",
         [](FileRecords& r) {
             r.instruments[0].zones.push_back({{{ATTENUATION, 200}}, {}});
         }},
        {"a loop beyond the sample",
         [](FileRecords& r) { r.samples[1].loopEnd = r.samples[1].end + 10; }},
        {"compressed samples", [](FileRecords& r) { r.samples[0].type |= 0x10; }},
        {"a sample in ROM", [](FileRecords& r) { r.samples[0].type = 0x8001; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRecords records = everyWayOfSayingIt();
        c.change(records);
        const std::vector<std::uint8_t> bytes = fileBytes(records);
        // The tables reader must refuse the bytes on their own, before any engine sees them.
        EXPECT_FALSE(readSoundFontTables(bytes).has_value());

        // Made inside the loop, so each case's file is removed before the next case takes the same
        // path.
        const SoundFontFile file(bytes);
        Engine own(file.path(), true);
        ASSERT_GE(own.fontId, 0);
        EXPECT_EQ(own.reader->fontsRead(), 0);
        fluid_synth_program_select(own.synth, 0, own.fontId, 0, 1);
        fluid_synth_noteon(own.synth, 0, 60, 100);
        EXPECT_GT(peak(own.render(RATE / 10)), 0.01f);
    }

    // A file cut short, or one that says it is longer or shorter than it is.
    std::vector<std::uint8_t> whole = fileBytes(everyWayOfSayingIt());
    ASSERT_TRUE(readSoundFontTables(whole).has_value());
    // Cuts to nothing, to 11 bytes (inside the 12-byte RIFF header), to half, and to one byte
    // short.
    for (std::size_t cut : {std::size_t{0}, std::size_t{11}, whole.size() / 2, whole.size() - 1}) {
        std::vector<std::uint8_t> part(whole.begin(),
                                       whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(readSoundFontTables(part).has_value()) << cut;
    }
    // One byte more than the RIFF size says.
    whole.push_back(0);
    EXPECT_FALSE(readSoundFontTables(whole).has_value());
}

}  // namespace
}  // namespace tonvel::synth
