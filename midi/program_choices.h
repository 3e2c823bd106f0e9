#pragma once

#include <cstdint>
#include <vector>

#include "midi/midi_file.h"

namespace tonvel {

/// The program choices of a file, for a device to load its instruments ahead of their time
/// (MidiOutDriver::preparePrograms): its bank selects and program changes, and each channel's
/// first note-on, as message words in the order the file plays them.
std::vector<std::uint32_t> programChoices(const MidiFile& file);

}  // namespace tonvel
