// A chord progression played in the just mode into a JACK sink: the bytes that arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <sstream>

#include "midi/jack/jack_backend.h"
#include "midi/midi_file.h"
#include "midi/midi_file_player.h"
#include "midi/system_driver.h"
#include "support/child_process.h"
#include "support/jack_server.h"
#include "support/midi_file_builder.h"
#include "tuning/live_tuning.h"
#include "tuning/scale_tuning.h"

namespace tonvel {
namespace {

using test::JackServer;
using test::MidiReceiver;

// Splits on whitespace and reads each token as hex, matching the receiver's text such as "B0 7B
// 00"; stoi throws on a token that is not hex.
std::vector<std::uint8_t> hexToBytes(const std::string& hex) {
    std::istringstream in(hex);
    std::vector<std::uint8_t> bytes;
    std::string byte;
    while (in >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(byte, nullptr, 16)));
    }
    return bytes;
}

// Reads twelve 14-bit values, msb then lsb from byte 8, with 8192 as zero and 100/8192 cents a
// step, so 0x40 0x00 is 0 cents; m is not length-checked and must hold the whole message.
FineTuning decodeMts2(const std::vector<std::uint8_t>& m) {
    FineTuning cents{};
    for (std::size_t i = 0; i < 12; ++i) {
        cents[i] = ((m[8 + 2 * i] << 7 | m[9 + 2 * i]) - 8192) * 100.0 / 8192.0;
    }
    return cents;
}

/// Held organ chords: C, A minor (struck while C still sounds), D minor, G7 (struck while D
/// minor still sounds), C; a quarter note is 150 ms.
MidiFile chordProgression() {
    const std::vector<std::vector<std::uint8_t>> chords{
        {48, 64, 67, 72}, {45, 64, 69, 72}, {50, 65, 69, 74}, {43, 65, 71, 74}, {48, 64, 67, 72}};
    // Indices of the chords struck before the previous chord is released: A minor and G7.
    const std::set<std::size_t> overlapping{1, 3};
    // At 480 ticks a quarter and 150 ms a quarter, HALF is 960 ticks (300 ms) and OVERLAP 120
    // ticks (37.5 ms).
    constexpr std::uint32_t HALF = 960;
    constexpr std::uint32_t OVERLAP = 120;
    test::MidiFileBuilder file(0, 480);
    file.track().tempo(0, 150'000).event(0, {0xC0, 19});
    std::uint32_t pending = 0;  // ticks since the last event
    for (std::size_t i = 0; i < chords.size(); ++i) {
        const bool overlaps = overlapping.count(i) != 0;
        // A chord that does not overlap releases the previous one at the moment of its own
        // note-ons.
        if (i > 0 && !overlaps) {
            for (const std::uint8_t note : chords[i - 1]) {
                file.event(pending, {0x80, note, 0x40});
                pending = 0;
            }
        }
        // Only the first note-on of a chord carries the delta, so all its notes share one time.
        for (const std::uint8_t note : chords[i]) {
            file.event(pending, {0x90, note, 90});
            pending = 0;
        }
        pending = HALF;
        if (overlaps) {
            // The previous chord's note-offs follow the new note-ons, each OVERLAP ticks after the
            // event before it; the next chord's delta then counts from the last of them.
            for (const std::uint8_t note : chords[i - 1]) {
                file.event(OVERLAP, {0x80, note, 0x40});
            }
            pending = HALF - OVERLAP;
        }
    }
    // The last chord is released after its held length, ending the note traffic.
    for (const std::uint8_t note : chords.back()) {
        file.event(pending, {0x80, note, 0x40});
        pending = 0;
    }
    const auto read = readMidiFile(file.endOfTrack().bytes());
    // std::get throws if the bytes did not read back as a MIDI file.
    return std::get<MidiFile>(read);
}

TEST(LiveTuningOnJack, EveryChordArrivesPureAboveItsRootCentredOnTheTemperament) {
    if (!test::onPath("jackd")) {
        GTEST_SKIP() << "jackd is not installed (Debian: jackd2)";
    }
    JackServer server(256);
    ASSERT_TRUE(server.start());
    MidiReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    auto jack = driverOver(jack::makeBackend());
    LiveTuningDriver live(*jack);
    LiveTuningBasis basis;
    // The two-byte octave form is chosen so decodeMts2 can read every tuning that arrives.
    basis.format = TuningFormat::Mts2;
    for (std::size_t i = 0; i < basis.temperament.size(); ++i) {
        basis.temperament[i] = TEMPERAMENTS[4].cents[i];  // Kirnberger III
    }
    live.setBasis(basis);
    // The just mode is set before open, so tunings go out from the first note.
    live.setMode(TuningMode::Just);
    MidiOutHandle handle = 0;
    ASSERT_EQ(live.open(handle, 0), MMSYSERR_NOERROR);

    PartsInPlay parts;
    std::atomic<bool> finished{false};
    // The end callback runs on the player's side, so finished is atomic.
    MidiFilePlayer player(live, parts, nullptr, [&] { finished = true; });
    player.outputOpened(handle);
    player.load(chordProgression());
    player.play({});
    ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, std::chrono::seconds(10)));
    // The run counts as over only when All Notes Off on channel 1 is the last message received.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto all = receiver.messages();
            return !all.empty() && all.back() == "B0 7B 00";
        },
        std::chrono::seconds(3)));

    // Walk what arrived: the tuning in force, the notes that sound, and each chord's tuning
    // once it has settled (the last before the next chord's).
    FineTuning inForce = basis.temperament;
    std::set<int> sounding;
    struct Chord {
        std::set<int> notes;
        FineTuning tuning{};
        std::vector<std::pair<int, double>> struck;  // each new note and its class's cents then
    };
    std::vector<Chord> chords;
    bool tunedSinceLastNote = false;
    bool inChord = false;
    bool settled = false;  // a tuning came after the last chord: it is the next one's
    for (const std::string& message : receiver.messages()) {
        const auto bytes = hexToBytes(message);
        // Any system exclusive is read as a two-byte octave tuning, since that is the only form
        // the basis sends.
        if (bytes[0] == 0xF0) {
            inForce = decodeMts2(bytes);
            tunedSinceLastNote = true;
            inChord = false;
            settled = true;
            continue;
        }
        const int kind = bytes[0] & 0xF0;
        // Only a note-on with nonzero velocity strikes; the first after a tuning or a release
        // opens a new chord.
        if (kind == 0x90 && bytes[2] != 0) {
            if (!inChord) {
                // Only the first chord must have a tuning before it; later chords may reuse the
                // one in force.
                ASSERT_TRUE(tunedSinceLastNote || !chords.empty())
                    << "a tuning comes before the first chord's note-ons";
                chords.push_back({});
                inChord = true;
                settled = false;
            }
            sounding.insert(bytes[1]);
            // A chord's notes are all that sound, held ones included, so A minor records C major's
            // notes too.
            chords.back().notes = sounding;
            // Records the offset each new note's class had when it was struck.
            chords.back().struck.emplace_back(bytes[1], inForce[bytes[1] % 12]);
            tunedSinceLastNote = false;
        } else if (kind == 0x80 || kind == 0x90) {
            sounding.erase(bytes[1]);
            inChord = false;
        }
        // While no tuning has followed the chord, its tuning keeps tracking the one in force; the
        // next tuning belongs to the next chord.
        if (!chords.empty() && !settled) {
            chords.back().tuning = inForce;
        }
    }
    ASSERT_EQ(chords.size(), 5u);
    const auto ratios = justRatios();
    for (std::size_t c = 0; c < chords.size(); ++c) {
        const std::vector<int> notes(chords[c].notes.begin(), chords[c].notes.end());
        const int root = *chordRoot(notes, ratios);
        std::set<int> classes;
        for (const int note : notes) {
            classes.insert(note % 12);
        }
        double mean = 0.0;
        double temperamentMean = 0.0;
        const FineTuning& t = chords[c].tuning;
        for (const int pc : classes) {
            const int semitones = (pc - root + 12) % 12;
            const JustRatio ratio = ratios[static_cast<std::size_t>(semitones)];
            const double interval = 100.0 * semitones + t[static_cast<std::size_t>(pc)] -
                                    t[static_cast<std::size_t>(root)];
            // 0.1 cents leaves room for rounding two classes to the two-byte step.
            EXPECT_NEAR(interval, 1200.0 * std::log2(static_cast<double>(ratio.n) / ratio.d), 0.1)
                << "chord " << c << ", class " << pc;
            mean += t[static_cast<std::size_t>(pc)];
            temperamentMean += basis.temperament[static_cast<std::size_t>(pc)];
        }
        // A note must begin at the settled chord's offset, not be corrected after it sounds.
        for (const auto& [note, cents] : chords[c].struck) {
            EXPECT_NEAR(cents, t[static_cast<std::size_t>(note % 12)], 0.1)
                << "chord " << c << ": note " << note << " begins where the chord puts it";
        }
        EXPECT_NEAR(mean / static_cast<double>(classes.size()),
                    temperamentMean / static_cast<double>(classes.size()), 0.1)
            << "chord " << c;
    }
    // After the comma-pumping progression, C must come back within half a cent.
    EXPECT_NEAR(chords.back().tuning[0], chords.front().tuning[0], 0.5) << "the tonic again";
    EXPECT_EQ(chords[1].notes.size(), 6u) << "A minor struck while C major still sounds";
}

}  // namespace
}  // namespace tonvel
