#pragma once

#include "midi/midi_out_driver.h"

class QAbstractSlider;

namespace tonvel {

class MessageBox;
class SettingsFile;

/// After a single-attempt data set: shows the text of a failed send, if its code has one. While
/// one such box is open, a send failing beneath it (a control stepping on) shows no second one.
void reportGsSendError(MessageBox& box, MidiResult result);

/// Writes the whole settings store to its file; a failure is shown in the box, naming the file.
bool saveSettingsReporting(const SettingsFile& settings, MessageBox& box);

/// Ends a mouse action in progress on a scroll bar, as a release of the button would: its
/// auto-repeat stops and its pressed arrow or handle comes up. A box about to open over the bar
/// takes the button's release, so the bar would otherwise go on stepping.
void endScrollBarAction(QAbstractSlider& bar);

}  // namespace tonvel
