#pragma once

#include "midi/midi_out_driver.h"

namespace tonvel {

class MessageBox;
class SettingsFile;

/// After a single-attempt data set: shows the text of a failed send, if its code has one. While
/// one such box is open, a send failing beneath it (a control stepping on) shows no second one.
void reportGsSendError(MessageBox& box, MidiResult result);

/// Writes the whole settings store to its file; a failure is shown in the box, naming the file.
bool saveSettingsReporting(const SettingsFile& settings, MessageBox& box);

}  // namespace tonvel
