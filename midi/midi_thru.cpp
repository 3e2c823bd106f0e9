#include "midi/midi_thru.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "midi/midi_bytes.h"

namespace tonvel {

namespace {

// Room for a second of the densest stream a MIDI cable carries, many times over.
constexpr std::size_t RECEIVED_BYTES = std::size_t{256} * 1024;
constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t CC_SUSTAIN = 64;
constexpr std::uint8_t RELEASE_VELOCITY = 0x40;
// Below the priorities JACK gives its own threads (around 70 and up).
constexpr int THRU_PRIORITY = 40;

}  // namespace

MidiThru::MidiThru(MidiOutDriver& driver, KeyListener keys)
    : m_driver(driver), m_keys(std::move(keys)), m_received(RECEIVED_BYTES) {
    sem_init(&m_wake, 0, 0);
}

MidiThru::~MidiThru() {
    if (m_thread.joinable()) {
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_wake);
        m_thread.join();
    }
    sem_destroy(&m_wake);
}

void MidiThru::start() {
    m_thread = std::thread([this] {
        while (true) {
            while (sem_wait(&m_wake) != 0) {
            }
            if (m_stopping.load(std::memory_order_acquire)) {
                return;
            }
            deliverPending();
        }
    });
    // A played note should not wait for the window or anything else of ours: where the system
    // allows it (rtprio in limits.conf, as JACK users have), the thread runs at a real-time
    // priority below JACK's own. Elsewhere it stays an ordinary thread.
    sched_param priority{};
    priority.sched_priority = THRU_PRIORITY;
    pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &priority);
}

void MidiThru::receive(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), MidiQueue::MAX_MESSAGE);
        if (!m_received.push(bytes.data(), piece)) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
        bytes = bytes.subspan(piece);
    }
    // sem_post neither blocks nor allocates: a real-time thread may call it.
    sem_post(&m_wake);
}

void MidiThru::lost() {
    m_lost.store(true, std::memory_order_release);
    sem_post(&m_wake);
}

void MidiThru::setOutput(std::optional<MidiOutHandle> output) {
    const std::lock_guard lock(m_mutex);
    endHeld();
    m_output = output;
}

void MidiThru::releaseHeld() {
    const std::lock_guard lock(m_mutex);
    // What the input sent and nobody played yet belongs to it: it goes with it, rather than
    // start notes after their ends were sent.
    std::uint8_t bytes[MidiQueue::MAX_MESSAGE];
    while (m_received.pop(bytes) != 0) {
    }
    m_lost.store(false, std::memory_order_release);
    endHeld();
    m_parser.reset();
}

void MidiThru::deliverPending() {
    const std::lock_guard lock(m_mutex);
    std::uint8_t bytes[MidiQueue::MAX_MESSAGE];
    while (const std::size_t size = m_received.pop(bytes)) {
        m_parser.feed(std::span<const std::uint8_t>(bytes, size),
                      [this](const ChannelMessage& message) { play(message); });
    }
    if (m_lost.exchange(false, std::memory_order_acq_rel)) {
        endHeld();
        m_parser.reset();
    }
}

void MidiThru::play(const ChannelMessage& message) {
    const std::uint8_t kind = message.bytes[0] & 0xF0;
    const std::uint8_t data1 = message.bytes[1];
    const std::uint8_t data2 = message.size > 2 ? message.bytes[2] : 0;
    const bool noteOn = kind == NOTE_ON && data2 > 0;
    const bool noteOff = kind == NOTE_OFF || (kind == NOTE_ON && data2 == 0);
    if (noteOn) {
        if (m_output) {
            m_held.set(data1);
        }
        send(kind, data1, data2);
        light(data1, true);
        return;
    }
    if (noteOff) {
        // Only a note this thru started is ended on the output: one begun before a change of
        // output has been ended already, on the output it sounded on.
        if (m_held.test(data1)) {
            m_held.reset(data1);
            send(kind, data1, data2);
        }
        light(data1, false);
        return;
    }
    if (kind == CONTROL_CHANGE && data1 == CC_SUSTAIN) {
        m_pedal = data2 >= 64;
    }
    send(kind, data1, data2);
}

void MidiThru::light(std::uint8_t note, bool on) {
    m_lit.set(note, on);
    if (m_keys) {
        m_keys(note, on);
    }
}

void MidiThru::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if (m_output) {
        m_driver.shortMessage(*m_output, shortMessageWord(status, data1, data2));
    }
}

void MidiThru::endHeld() {
    for (int note = 0; note < 128; ++note) {
        const auto n = static_cast<std::size_t>(note);
        if (m_held.test(n)) {
            send(NOTE_OFF, static_cast<std::uint8_t>(note), RELEASE_VELOCITY);
        }
        if (m_lit.test(n) && m_keys) {
            m_keys(note, false);
        }
    }
    m_held.reset();
    m_lit.reset();
    if (m_pedal) {
        send(CONTROL_CHANGE, CC_SUSTAIN, 0);
        m_pedal = false;
    }
}

}  // namespace tonvel
