#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace tonvel {

class Forms;

/// Opens in the windows what a start names: the scale and its mapping load into the tuning
/// window through the tuning options (as their "読み込み" does, nothing sent until applied), the
/// MIDI file plays. A mapping without its scale leaves the options asking for the scale.
void openFiles(Forms& forms, const FilesToOpen& files);

/// What a later start handed over: its files (absolute paths), or, with none, the main window
/// brought forward. Runs once the event loop is back, so that a box a file shows holds up
/// nothing.
void openRequest(Forms& forms, const std::vector<std::string>& request);

/// The request a start hands over: the files it names, as absolute paths.
std::vector<std::string> requestOf(const std::vector<std::string>& arguments);

}  // namespace tonvel
