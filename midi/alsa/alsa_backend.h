#pragma once

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/backend.h"

namespace tonvel::alsa {

/// The ALSA sequencer backend: every port of another client that takes writes by subscription
/// is a device. nullptr where the machine has no sequencer.
std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& config = {});

/// Turns one whole MIDI message into a sequencer event with ALSA's own encoder (no sequencer
/// needed). A system-exclusive event points into the encoder's buffer. False when the bytes are
/// not one complete message.
bool encodeMidiMessage(snd_midi_event_t* encoder, const std::uint8_t* bytes, std::size_t size,
                       snd_seq_event_t& event);

}  // namespace tonvel::alsa
