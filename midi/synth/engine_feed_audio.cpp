// What the engine's audio thread runs of the feed: in every block it renders, it plays the
// commands that are due, if the engine lock is free. See engine_player.cpp for the calls.
#include <limits>

#include "midi/synth/engine_feed.h"

namespace tonvel::synth {

void EngineFeed::woken(unsigned int /*time*/, fluid_event_t* event, fluid_sequencer_t* sequencer,
                       void* self) {
    if (fluid_event_get_type(event) != FLUID_SEQ_TIMER) {
        return;  // the sequencer going, as the engine goes
    }
    SynthEngine::onAudioThread();
    auto* feed = static_cast<EngineFeed*>(self);
    const unsigned int now = fluid_sequencer_get_tick(sequencer);
    feed->m_now.store(now, std::memory_order_relaxed);
    // The next block wakes it again: the event goes back into the queue it came from, which
    // holds it alone (this thread alone sends to the sequencer once it runs).
    fluid_sequencer_send_at(sequencer, event, now + 1, 1);
    feed->playDue(now);
}

void EngineFeed::playDue(unsigned int now) {
    if (!m_loaded.load(std::memory_order_acquire)) {
        return;  // the worker reads the SoundFont: everything waits until it is in
    }
    const bool due = m_holding[0] || m_holding[1] || m_rings[0].peekSize() != 0 ||
                     (m_rings[1].peekSize() != 0 && m_rings[1].peekTime() <= now);
    if (!due) {
        return;
    }
    // The worker holds the engine while it loads or makes something: late, never waiting.
    const std::unique_lock lock(m_engine, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    drain(0, std::numeric_limits<std::uint64_t>::max());
    drain(1, now);
}

void EngineFeed::drain(std::size_t ring, std::uint64_t upTo) {
    MidiQueue& queue = m_rings[ring];
    CommandBytes& held = m_held[ring];
    for (;;) {
        if (!m_holding[ring]) {
            if (queue.peekSize() == 0 || queue.peekTime() > upTo) {
                return;
            }
            held.setSize(queue.pop(held.data()));
            m_holding[ring] = true;
        }
        const Played played = m_player.play(held.read());
        if (played == Played::Done) {
            m_holding[ring] = false;
            continue;
        }
        // It stays where it is, and what comes after it behind it.
        if (played == Played::Heavy && !m_heavy.exchange(true)) {
            wake();
        }
        return;
    }
}

}  // namespace tonvel::synth
