#include "midi/midi_file_player.h"

#include <algorithm>
#include <initializer_list>

#include "midi/gs/gs_data_set.h"
#include "midi/midi_bytes.h"
#include "midi/midi_port.h"
#include "midi/program_choices.h"

namespace tonvel {

namespace {

constexpr std::uint8_t YAMAHA = 0x43;
constexpr std::uint8_t XG_MODEL = 0x4C;
constexpr std::uint8_t UNIVERSAL_NON_REAL_TIME = 0x7E;
constexpr std::uint8_t UNIVERSAL_REAL_TIME = 0x7F;
constexpr std::uint8_t GENERAL_MIDI = 0x09;
constexpr std::uint8_t DEVICE_CONTROL = 0x04;
constexpr std::uint8_t MASTER_FINE_TUNING = 0x03;
constexpr std::uint8_t MASTER_COARSE_TUNING = 0x04;
constexpr std::uint8_t MIDI_TUNING = 0x08;
constexpr std::uint8_t CC_SUSTAIN = 64;
constexpr int NOTE_OFF = 0x80;
constexpr int NOTE_ON = 0x90;
// A move of the output's clock against the steady clock by more than this is time it stood
// still; less is its drift and the unsteadiness of reading it.
constexpr std::chrono::milliseconds OUTPUT_CLOCK_JUMP{1};

/// Addresses a write must not touch: [first, last] as a1 << 16 | a2 << 8 | a3.
struct AddressRange {
    std::uint32_t first;
    std::uint32_t last;
};
// GS: the master tune and key shift (40 00 00-05), the reset (40 00 7F), each part's scale
// tuning (40 1x 40-4B).
constexpr AddressRange GS_MASTER{gsAddressValue(GS_MASTER_TUNE),
                                 gsAddressValue(GS_MASTER_KEY_SHIFT)};
constexpr AddressRange GS_RESET{gsAddressValue(GS_RESET_ADDRESS), gsAddressValue(GS_RESET_ADDRESS)};
// XG: the master tune and transpose (00 00 00-06), system on and the reset of every parameter
// (00 00 7E-7F), each part's scale tuning (08 pp 41-4C).
constexpr AddressRange XG_MASTER{0x000000, 0x000006};
constexpr AddressRange XG_RESETS{0x00007E, 0x00007F};

// Each part's scale tuning: twelve bytes from the first part's address plus the part << 8 (the
// GS block, the XG part number).
constexpr std::uint32_t XG_SCALE_TUNING = 0x080041;
constexpr std::uint32_t XG_PARTS = 128;
constexpr std::uint32_t SCALE_TUNING_BYTES = 12;

bool touches(std::uint32_t first, std::size_t count, AddressRange range) {
    const std::uint32_t last = first + static_cast<std::uint32_t>(count == 0 ? 0 : count - 1);
    return first <= range.last && last >= range.first;
}

/// Whether a write of `count` bytes from `first` touches one of the fixed ranges or a part's
/// scale tuning.
bool writeResetsOrTunes(std::uint32_t first, std::size_t count,
                        std::initializer_list<AddressRange> fixed, std::uint32_t scaleTuning,
                        std::uint32_t parts) {
    for (const AddressRange& range : fixed) {
        if (touches(first, count, range)) {
            return true;
        }
    }
    for (std::uint32_t part = 0; part < parts; ++part) {
        const std::uint32_t scale = scaleTuning | part << 8;
        if (touches(first, count, {scale, scale + SCALE_TUNING_BYTES - 1})) {
            return true;
        }
    }
    return false;
}

std::uint32_t addressAt(std::span<const std::uint8_t> m, std::size_t at) {
    return static_cast<std::uint32_t>(m[at] << 16 | m[at + 1] << 8 | m[at + 2]);
}

}  // namespace

bool resetsOrTunes(std::span<const std::uint8_t> m) {
    if (m.size() < 5 || m.front() != SYSEX_START) {
        return false;
    }
    if (m[1] == UNIVERSAL_NON_REAL_TIME || m[1] == UNIVERSAL_REAL_TIME) {
        const std::uint8_t id = m[3];
        return id == MIDI_TUNING || (m[1] == UNIVERSAL_NON_REAL_TIME && id == GENERAL_MIDI) ||
               (m[1] == UNIVERSAL_REAL_TIME && id == DEVICE_CONTROL &&
                (m[4] == MASTER_FINE_TUNING || m[4] == MASTER_COARSE_TUNING));
    }
    // F0 41 dev 42 12 a1 a2 a3 data... sum F7
    if (m[1] == GS_MANUFACTURER_ID && m.size() >= 10 && m[3] == GS_MODEL_ID &&
        m[4] == GS_COMMAND_DT1) {
        return writeResetsOrTunes(addressAt(m, 5), m.size() - 10, {GS_MASTER, GS_RESET},
                                  gsAddressValue(GS_SCALE_TUNING), GS_PART_BLOCKS);
    }
    // F0 43 1n 4C a1 a2 a3 data... F7
    if (m[1] == YAMAHA && m.size() >= 8 && (m[2] & 0xF0) == 0x10 && m[3] == XG_MODEL) {
        return writeResetsOrTunes(addressAt(m, 4), m.size() - 8, {XG_MASTER, XG_RESETS},
                                  XG_SCALE_TUNING, XG_PARTS);
    }
    return false;
}

MidiFilePlayer::MidiFilePlayer(MidiOutDriver& driver, PartsInPlay& parts,
                               std::function<void(int, bool)> keys, std::function<void()> finished)
    : m_driver(driver), m_parts(parts), m_keys(std::move(keys)), m_finished(std::move(finished)) {}

MidiFilePlayer::~MidiFilePlayer() {
    stop();
}

void MidiFilePlayer::load(MidiFile file) {
    stop();
    m_file = std::move(file);
    m_loaded = true;
}

void MidiFilePlayer::play(std::vector<std::vector<std::uint8_t>> prelude) {
    if (!m_loaded || playing()) {
        return;
    }
    halt();  // a run that came to its end
    {
        const std::lock_guard lock(m_mutex);
        if (m_next >= m_file.events.size()) {
            m_next = 0;
            m_startedAt = 0.0;
        }
        m_stopping = false;
        m_done = false;
    }
    m_parts.set(m_file.channels);
    m_thread = std::thread([this, prelude = std::move(prelude)] { run(prelude); });
}

bool MidiFilePlayer::resumes() const {
    const std::lock_guard lock(m_mutex);
    return m_next > 0 || m_startedAt > 0.0;
}

void MidiFilePlayer::pause() {
    halt();
    const std::lock_guard lock(m_mutex);
    endNotes();
}

void MidiFilePlayer::stop() {
    halt();
    const std::lock_guard lock(m_mutex);
    endNotes();
    m_next = 0;
    m_startedAt = 0.0;
    m_parts.set(0);
}

void MidiFilePlayer::halt() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

double MidiFilePlayer::position() const {
    const std::lock_guard lock(m_mutex);
    if (!m_running) {
        return m_startedAt;
    }
    return m_startedAt +
           std::max(0.0, std::chrono::duration<double>(Clock::now() - m_runStart).count());
}

std::chrono::steady_clock::time_point MidiFilePlayer::startOfFile() const {
    const std::lock_guard lock(m_mutex);
    return m_fileStart;
}

void MidiFilePlayer::sendNow(const std::vector<std::vector<std::uint8_t>>& messages) {
    const std::lock_guard lock(m_mutex);
    for (const auto& message : messages) {
        send(message);
    }
    handOver();
}

void MidiFilePlayer::outputClosing() {
    const std::lock_guard lock(m_mutex);
    endNotes();
    m_output.reset();
}

void MidiFilePlayer::outputOpened(std::optional<MidiOutHandle> output) {
    const std::lock_guard lock(m_mutex);
    m_output = output;
    // The run goes on at its moments: the new output's clock is its own.
    m_outputBehind =
        m_output ? std::chrono::duration_cast<Clock::duration>(m_driver.clockBehind(*m_output))
                 : Clock::duration{};
}

void MidiFilePlayer::run(const std::vector<std::vector<std::uint8_t>>& prelude) {
    std::unique_lock lock(m_mutex);
    if (const auto output = m_output; output && m_next == 0) {  // instruments in before their time
        const std::vector<std::uint32_t> choices = programChoices(m_file);
        lock.unlock();
        m_driver.preparePrograms(*output, choices);
        lock.lock();
    }
    // The tuning of the parts before the first note, as the port spaces a group of messages.
    for (const auto& message : prelude) {
        send(message);
        if (m_wake.wait_for(lock, BETWEEN_MESSAGES, [this] { return m_stopping; })) {
            return;
        }
    }
    m_running = true;
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const double from = m_startedAt;
    const auto& events = m_file.events;
    // The run begins now, or later by as much as its first event would come late: each event
    // goes to the output its lead before its time, so that the output's own clock places it; an
    // output without one has no lead and gets each at its time.
    const auto lead = m_output ? m_driver.lead(*m_output) : std::chrono::nanoseconds{};
    const double untilFirst = m_next < events.size() ? events[m_next].seconds - from : 0.0;
    m_outputBehind =
        m_output ? std::chrono::duration_cast<Clock::duration>(m_driver.clockBehind(*m_output))
                 : Clock::duration{};
    m_runStart = Clock::now() +
                 std::max(Clock::duration{},
                          std::chrono::duration_cast<Clock::duration>(lead) - seconds(untilFirst));
    m_fileStart = m_runStart - seconds(from);
    // Events before where a pause left off (at one time, the rest of them) are not played again.
    Clock::duration handedAfter = Clock::duration::min();
    while (m_next < events.size()) {
        const MidiFileEvent& event = events[m_next];
        const Clock::duration after = seconds(event.seconds - from);
        if (after != handedAfter) {
            handOver();  // what went before is all there is of its time
            handedAfter = after;
        }
        if (waitToHandOver(lock, after)) {
            m_startedAt =
                from +
                std::max(0.0, std::chrono::duration<double>(Clock::now() - m_runStart).count());
            m_running = false;
            return;
        }
        if (!(event.bytes().front() == SYSEX_START && !m_keepFileTuning &&
              resetsOrTunes(event.bytes()))) {
            send(event.bytes(), after);
            m_touched = true;
        }
        track(event.bytes());
        ++m_next;
    }
    handOver();
    endNotes();
    m_running = false;
    m_startedAt = 0.0;
    m_next = 0;
    m_parts.set(0);
    m_done = true;
    lock.unlock();
    if (m_finished) {
        m_finished();
    }
}

MidiFilePlayer::Clock::duration MidiFilePlayer::followOutputClock() {
    if (!m_output) {
        return {};
    }
    const auto behind =
        std::chrono::duration_cast<Clock::duration>(m_driver.clockBehind(*m_output));
    // Its small moves (a sound card's drift, the reading's own unsteadiness) the output's clock
    // takes up as it places what comes; a jump is time it stood still, and the run waits it
    // out, so that what was due meanwhile comes after it at its own distances: none rushes.
    const Clock::duration moved = behind - m_outputBehind;
    if (moved > OUTPUT_CLOCK_JUMP || moved < -OUTPUT_CLOCK_JUMP) {
        m_runStart += moved;
        m_fileStart += moved;
        m_lastDue += moved;
    }
    m_outputBehind = behind;
    return behind;
}

bool MidiFilePlayer::waitToHandOver(std::unique_lock<std::mutex>& lock, Clock::duration after) {
    while (true) {
        followOutputClock();
        const auto lead = m_output ? m_driver.lead(*m_output) : std::chrono::nanoseconds{};
        const Clock::time_point handOverAt = m_runStart + after - lead;
        if (m_wake.wait_until(lock, handOverAt, [this] { return m_stopping; })) {
            return true;
        }
        // Woken at its time, unless the output stood still meanwhile.
        followOutputClock();
        if (Clock::now() >= m_runStart + after - lead) {
            return false;
        }
    }
}

void MidiFilePlayer::send(std::span<const std::uint8_t> message,
                          std::optional<Clock::duration> after) {
    if (!m_output || message.empty()) {
        return;
    }
    // The output reads the due time back with what it answered here.
    followOutputClock();
    const Clock::time_point due = after ? m_runStart + *after : Clock::now();
    // After what was handed over ahead of its time, never before it: a note-off that overtook
    // its note-on would leave the note sounding.
    m_lastDue = std::max(due, m_lastDue);
    if (message.front() == SYSEX_START) {
        MidiHeader header{message.data(), static_cast<std::uint32_t>(message.size()), 0};
        if (m_driver.prepareHeader(*m_output, header, MIDI_HEADER_SIZE) == MMSYSERR_NOERROR) {
            m_driver.longMessageAt(*m_output, header, MIDI_HEADER_SIZE, m_lastDue);
        }
        return;
    }
    m_driver.shortMessageAt(*m_output,
                            shortMessageWord(message[0], message.size() > 1 ? message[1] : 0,
                                             message.size() > 2 ? message[2] : 0),
                            m_lastDue);
}

void MidiFilePlayer::track(std::span<const std::uint8_t> message) {
    if (message.size() < 3) {
        return;
    }
    const int kind = message[0] & 0xF0;
    const auto channel = static_cast<std::size_t>(message[0] & 0x0F);
    const auto note = static_cast<std::size_t>(message[1] & 0x7F);
    const bool on = kind == NOTE_ON && message[2] != 0;
    const bool off = kind == NOTE_OFF || (kind == NOTE_ON && message[2] == 0);
    if (!on && !off) {
        return;
    }
    bool& sounding = m_sounding[channel][note];
    if (on == sounding) {
        return;  // a second note-on of a sounding note, or a note-off of a silent one
    }
    sounding = on;
    int& count = m_keyCount[note];
    count += on ? 1 : -1;
    if (m_keys && (count == 0 || (on && count == 1))) {
        m_keys(static_cast<int>(note), on);
    }
}

void MidiFilePlayer::endNotes() {
    if (!m_touched) {
        return;
    }
    m_touched = false;
    for (std::size_t channel = 0; channel < m_sounding.size(); ++channel) {
        for (std::size_t note = 0; note < 128; ++note) {
            if (m_sounding[channel][note]) {
                const std::uint8_t off[3] = {static_cast<std::uint8_t>(NOTE_OFF | channel),
                                             static_cast<std::uint8_t>(note), 0x40};
                send(off);
                track(off);
            }
        }
    }
    for (const std::uint8_t controller : {CC_SUSTAIN, CC_ALL_NOTES_OFF}) {
        for (int channel = 0; channel < MIDI_CHANNEL_COUNT; ++channel) {
            if ((m_file.channels & (1u << channel)) != 0) {
                const std::uint8_t message[3] = {
                    static_cast<std::uint8_t>(CONTROL_CHANGE | channel), controller, 0};
                send(message);
            }
        }
    }
    handOver();
}

void MidiFilePlayer::handOver() {
    if (m_output) {
        m_driver.handedOver(*m_output);
    }
}

}  // namespace tonvel
