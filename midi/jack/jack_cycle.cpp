#include "midi/jack/jack_cycle.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstdint>

namespace tonvel::jack {

int OutputCycle::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<OutputCycle*>(self);
    void* buffer = jack_port_get_buffer(c->m_port, frames);
    jack_midi_clear_buffer(buffer);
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
    const jack_nframes_t start = jack_last_frame_time(c->m_client);
    jack_nframes_t last = 0;
    while (const std::size_t size = c->m_timed.peekSize()) {
        const jack_nframes_t at = jack_time_to_frames(c->m_client, c->m_timed.peekTime());
        // Frame times wrap: the distance from the period's start is taken as signed.
        const auto offset = static_cast<std::int32_t>(at - start);
        if (offset >= static_cast<std::int32_t>(frames)) {
            break;  // due in a later period
        }
        last = std::max(last, static_cast<jack_nframes_t>(std::max(offset, 0)));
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
