#pragma once

#include "midi/midi_out_driver.h"

namespace tonvel {

class MessageBox;

/// After a single-attempt data set: shows the text of a failed send, if its code has one.
void reportGsSendError(MessageBox& box, MidiResult result);

}  // namespace tonvel
