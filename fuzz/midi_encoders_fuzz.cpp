// The byte encoders of the system backends: ALSA's event encoder and the JACK queue, fed any
// bytes, never read or write out of bounds, and the queue gives back what it took, whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi/alsa/alsa_backend.h"
#include "midi/midi_bytes.h"
#include "midi/midi_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static snd_midi_event_t* encoder = [] {
        snd_midi_event_t* e = nullptr;
        snd_midi_event_new(1024, &e);
        return e;
    }();
    snd_seq_event_t event;
    tonvel::alsa::encodeMidiMessage(encoder, data, size, event);

    if (size >= 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, data, 4);
        const tonvel::ShortMessageBytes message = tonvel::unpackShortMessage(word);
        if (message.size > 3) {
            std::abort();
        }
        tonvel::alsa::encodeMidiMessage(encoder, message.bytes.data(), message.size, event);
    }

    // The input cut into messages by its own bytes: each one pushed is popped whole, in order.
    tonvel::MidiQueue queue(256);
    std::uint8_t out[tonvel::MidiQueue::MAX_MESSAGE];
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(1 + data[at] % 40, size - at);
        if (queue.push(data + at, length)) {
            const std::size_t got = queue.pop(out);
            if (got != length || std::memcmp(out, data + at, length) != 0) {
                std::abort();
            }
        }
        at += length;
    }
    return 0;
}
