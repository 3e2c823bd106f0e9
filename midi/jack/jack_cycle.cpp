#include "midi/jack/jack_cycle.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace tonvel::jack {

namespace {

constexpr std::int64_t NANOSECONDS = 1'000'000'000;
// After the server stood still, its estimate of its wake-ups has settled once it moves against
// the frames by less than this a period, so many periods in a row.
constexpr std::int64_t SETTLED_STEP = 20'000;
constexpr int SETTLED_PERIODS = 32;
constexpr std::int64_t UNSTEADY = 1'000'000;
// A server on a busy machine wakes late now and then by a few milliseconds, tens of them at times,
// and its estimate takes that up as it settles, as it always has; a longer wait is time it stood
// still.
constexpr std::int64_t STOOD_STILL = 50'000'000;

constexpr std::int64_t READ_TOGETHER = 20'000;
constexpr int READ_TOGETHER_TRIES = 4;

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t nanosecondsOf(std::int64_t frames, std::int64_t rate) {
    const std::int64_t seconds = frames / rate;
    return seconds * NANOSECONDS + (frames - seconds * rate) * NANOSECONDS / rate;
}

}  // namespace

void OutputCycle::keepTime(jack_nframes_t frames) {
    const jack_nframes_t start = jack_last_frame_time(m_client);
    const std::int64_t period = nanosecondsOf(frames, m_rate);
    // When the period began, read against the steady clock now: as the server's filtered
    // estimate of its wake-ups has it, and as the server's wake-up itself was.
    jack_nframes_t cycleFrames = 0;
    jack_time_t wokeAt = 0;
    jack_time_t nextAt = 0;
    float periodMicroseconds = 0.0F;
    const bool estimated =
        jack_get_cycle_times(m_client, &cycleFrames, &wokeAt, &nextAt, &periodMicroseconds) == 0;
    // The two clocks are read together: a pair that a preemption came between is read again.
    std::int64_t now = 0;
    jack_time_t serverNow = 0;
    for (int i = 0; i < READ_TOGETHER_TRIES; ++i) {
        now = steadyNow();
        serverNow = jack_get_time();
        if (steadyNow() - now < READ_TOGETHER) {
            break;
        }
    }
    const std::int64_t since =
        estimated ? static_cast<std::int64_t>(serverNow - wokeAt) * 1000 : std::int64_t{0};
    const std::int64_t began = now - since;
    const std::int64_t woke = now - nanosecondsOf(jack_frames_since_cycle_start(m_client), m_rate);
    if (!m_tied) {
        m_tied = true;
        m_lastStart = start;
        tie(began);
        return;
    }
    m_frame += static_cast<jack_nframes_t>(start - m_lastStart);  // frame times wrap
    m_lastStart = start;
    const std::int64_t onClock = m_tiedAt + nanosecondsOf(m_frame - m_tiedFrame, m_rate);
    // A server that stood still woke long after the wake-up it expected, which its estimate
    // still has: its frames stood still too.
    const std::int64_t stood = woke - (m_settling ? onClock + m_behind : began);
    if (stood > std::max(period, STOOD_STILL)) {
        // The output's clock goes on from where it stood, now that much further behind the
        // steady clock. The server's estimate is off until it settles; meanwhile the frames
        // alone keep the time.
        if (!m_settling) {
            m_behindBefore = m_behind;
        }
        m_behind += stood;
        m_settling = true;
        m_settledPeriods = 0;
        m_lastDrift = began - onClock - m_behind;
    } else if (m_settling) {
        const std::int64_t drift = began - onClock - m_behind;
        m_settledPeriods = std::abs(drift - m_lastDrift) < SETTLED_STEP ? m_settledPeriods + 1 : 0;
        m_lastDrift = drift;
        if (m_settledPeriods >= SETTLED_PERIODS) {
            // Where the settled estimate has it; a stand-still that came to less than its
            // unsteadiness in all is taken as none.
            m_behind += drift;
            if (std::abs(m_behind - m_behindBefore) < UNSTEADY) {
                m_behind = m_behindBefore;
            }
            m_settling = false;
        }
    }
    // While the server runs, its estimate places each period: the output's clock keeps with it
    // (a sound card drifts apart from the steady clock) at its distance behind.
    if (!m_settling) {
        tie(began - m_behind);
    }
    m_published.store(m_behind, std::memory_order_release);
}

void OutputCycle::tie(std::int64_t moment) {
    m_tiedAt = moment;
    m_tiedFrame = m_frame;
}

std::int64_t OutputCycle::frameOf(std::int64_t moment) const {
    return m_tiedFrame + static_cast<std::int64_t>(std::floor(
                             static_cast<double>(moment - m_tiedAt) * static_cast<double>(m_rate) /
                             static_cast<double>(NANOSECONDS)));
}

int OutputCycle::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<OutputCycle*>(self);
    void* buffer = jack_port_get_buffer(c->m_port, frames);
    jack_midi_clear_buffer(buffer);
    c->keepTime(frames);
    // A connection made just before takes effect in the server's graph a cycle or more
    // later; what went out before then would reach nobody, so the queue waits for it.
    if (!c->m_live.load(std::memory_order_relaxed)) {
        if (jack_port_connected(c->m_port) == 0) {
            return 0;
        }
        c->m_live.store(true, std::memory_order_release);
    }
    // What is sent at once leads the period; then what is due in it, at its frame.
    while (const std::size_t size = c->m_queue.peekSize()) {
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
        if (event == nullptr) {
            return 0;  // the period is full: the rest goes in the next one
        }
        c->m_queue.pop(event);
    }
    jack_nframes_t last = 0;
    while (const std::size_t size = c->m_timed.peekSize()) {
        const std::int64_t offset =
            c->frameOf(static_cast<std::int64_t>(c->m_timed.peekTime())) - c->m_frame;
        if (offset >= static_cast<std::int64_t>(frames)) {
            break;  // due in a later period
        }
        last = std::max(last, static_cast<jack_nframes_t>(std::max<std::int64_t>(offset, 0)));
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, last, size);
        if (event == nullptr) {
            break;
        }
        c->m_timed.pop(event);
    }
    return 0;
}

int InputCycle::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<InputCycle*>(self);
    void* buffer = jack_port_get_buffer(c->m_port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0) {
            c->m_sink.receive({event.buffer, event.size});
        }
    }
    // The source's program ended or its port went away: the one connection is gone.
    if (jack_port_connected(c->m_port) > 0) {
        c->m_connected = true;
    } else if (c->m_connected && !c->m_lost) {
        c->m_lost = true;
        c->m_sink.lost();
    }
    return 0;
}

void InputCycle::shutdown(void* self) {
    static_cast<InputCycle*>(self)->m_sink.lost();
}

}  // namespace tonvel::jack
