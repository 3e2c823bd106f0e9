// How far a held note moves when the just mode tunes the next chord pure, over real pieces: a
// chorale of our own and any MIDI files named on the command line.
//
//   build-bench/bench/bench_just_moves [file.mid ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "midi/midi_bytes.h"
#include "midi/midi_file.h"
#include "midi/midi_file_writer.h"
#include "tuning/live_tuning.h"
#include "tuning/scale_tuning.h"

namespace tonvel {
namespace {

/// Below the live tuning: keeps the tuning it is given and the notes that sound, and measures
/// how far each tuning moves the notes that sounded before it.
class MoveMeter final : public MidiOutDriver {
  public:
    double largest = 0.0;
    int retunes = 0;          // tunings while a note was held
    int retunesOverFive = 0;  // of them, those that moved a held note more than 5 cents
    int heldMoves = 0;        // held notes moved
    int heldOverFive = 0;

    std::uint32_t deviceCount() override { return 1; }
    MidiResult productName(std::uint32_t, std::string& name) override {
        name = "meter";
        return MMSYSERR_NOERROR;
    }
    MidiResult open(MidiOutHandle& handle, std::uint32_t) override {
        handle = 1;
        return MMSYSERR_NOERROR;
    }
    MidiResult close(MidiOutHandle) override { return MMSYSERR_NOERROR; }
    MidiResult reset(MidiOutHandle) override { return MMSYSERR_NOERROR; }
    MidiResult prepareHeader(MidiOutHandle, MidiHeader&, std::uint32_t) override {
        return MMSYSERR_NOERROR;
    }
    MidiResult shortMessage(MidiOutHandle, std::uint32_t word) override {
        const ShortMessageBytes m = unpackShortMessage(word);
        const int kind = m.bytes[0] & 0xF0;
        const int key = (m.bytes[0] & 0x0F) << 8 | m.bytes[1];
        if (kind == 0x90 && m.bytes[2] != 0) {
            m_sounding.insert(key);
        } else if (kind == 0x80 || kind == 0x90) {
            m_sounding.erase(key);
        }
        return MMSYSERR_NOERROR;
    }
    MidiResult longMessage(MidiOutHandle, MidiHeader& header, std::uint32_t) override {
        // F0 7F 7F 08 09 ff gg hh, two bytes a pitch class, F7
        FineTuning tuning{};
        for (std::size_t i = 0; i < 12; ++i) {
            const int value = header.data[8 + 2 * i] << 7 | header.data[9 + 2 * i];
            tuning[i] = (value - 8192) * 100.0 / 8192.0;
        }
        double most = 0.0;
        for (const int key : m_sounding) {
            const auto pc = static_cast<std::size_t>((key & 0xFF) % 12);
            const double move = std::abs(tuning[pc] - m_tuning[pc]);
            most = std::max(most, move);
            ++heldMoves;
            heldOverFive += move > 5.0 ? 1 : 0;
        }
        if (!m_sounding.empty()) {
            ++retunes;
            retunesOverFive += most > 5.0 ? 1 : 0;
        }
        largest = std::max(largest, most);
        m_tuning = tuning;
        return MMSYSERR_NOERROR;
    }

  private:
    std::set<int> m_sounding;
    FineTuning m_tuning{};
};

/// A chorale of our own in four parts, C major, a half note a chord; a part that keeps its
/// note holds it into the next chord.
std::vector<TimedMessage> chorale() {
    const std::vector<std::array<std::uint8_t, 4>> chords{
        {76, 72, 67, 48}, {74, 71, 67, 47}, {72, 69, 64, 45}, {72, 69, 65, 41}, {72, 67, 64, 43},
        {71, 67, 62, 43}, {72, 67, 64, 48}, {72, 69, 65, 53}, {74, 69, 65, 53}, {74, 69, 66, 50},
        {74, 71, 67, 43}, {72, 69, 64, 45}, {72, 69, 65, 41}, {71, 67, 65, 43}, {72, 67, 64, 48}};
    std::vector<TimedMessage> messages;
    const double half = 1.0;
    for (std::size_t c = 0; c < chords.size(); ++c) {
        const double at = static_cast<double>(c) * half;
        for (std::size_t voice = 0; voice < 4; ++voice) {
            const std::uint8_t note = chords[c][voice];
            if (c > 0 && chords[c - 1][voice] == note) {
                continue;  // held on
            }
            if (c > 0) {
                messages.push_back({at, {0x80, chords[c - 1][voice], 0x40}});
            }
            messages.push_back({at, {0x90, note, 80}});
        }
    }
    for (const std::uint8_t note : chords.back()) {
        messages.push_back({static_cast<double>(chords.size()) * half, {0x80, note, 0x40}});
    }
    return messages;
}

void measure(const char* name, const std::vector<TimedMessage>& messages) {
    MoveMeter meter;
    LiveTuningDriver live(meter);
    LiveTuningBasis basis;
    basis.format = TuningFormat::Mts2;
    live.setBasis(basis);
    live.setMode(TuningMode::Just);
    MidiOutHandle handle = 0;
    live.open(handle, 0);
    const auto start = MidiOutDriver::TimePoint{};
    double last = -1.0;
    for (const TimedMessage& message : messages) {
        const auto& b = message.bytes;
        if (b.empty() || b[0] >= 0xF0) {
            continue;  // the live tuning follows the notes alone
        }
        if (message.seconds != last) {
            live.handedOver(handle);
            last = message.seconds;
        }
        const auto due = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::duration<double>(message.seconds));
        live.shortMessageAt(
            handle, shortMessageWord(b[0], b.size() > 1 ? b[1] : 0, b.size() > 2 ? b[2] : 0), due);
    }
    live.handedOver(handle);
    std::printf(
        "%-32s retunes with a held note %5d, largest move %5.1f cents, "
        "retunes moving a held note > 5 cents %5.1f %%, held notes moved > 5 cents "
        "%5.1f %%\n",
        name, meter.retunes, meter.largest,
        meter.retunes == 0 ? 0.0 : 100.0 * meter.retunesOverFive / meter.retunes,
        meter.heldMoves == 0 ? 0.0 : 100.0 * meter.heldOverFive / meter.heldMoves);
}

}  // namespace
}  // namespace tonvel

int main(int argc, char** argv) {
    using namespace tonvel;
    measure("chorale (ours)", chorale());
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const auto read = readMidiFile(bytes);
        if (const auto* error = std::get_if<MidiFileError>(&read)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error->reason.c_str());
            return 1;
        }
        std::vector<TimedMessage> messages;
        for (const MidiFileEvent& event : std::get<MidiFile>(read).events) {
            const auto bytes = event.bytes();
            messages.push_back({event.seconds, {bytes.begin(), bytes.end()}});
        }
        const std::string name = argv[i];
        measure(name.substr(name.find_last_of('/') + 1).c_str(), messages);
    }
    return 0;
}
