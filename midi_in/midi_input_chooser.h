#pragma once

#include <string>
#include <vector>

namespace tonvel {

/// What the MIDI input window asks of the program: the inputs there are, the one in use, and a
/// change of it.
class MidiInputChooser {
  public:
    virtual ~MidiInputChooser() = default;
    /// The inputs present now, by name, as they are listed.
    virtual std::vector<std::string> listInputs() = 0;
    /// The input in use; empty for none.
    virtual std::string currentInput() const = 0;
    /// Plays from this input from now on (empty: from none). False when it cannot be opened;
    /// then none is in use.
    virtual bool chooseInput(const std::string& name) = 0;
};

/// Where the choice is kept: section "midi_in", key "port", the name exactly as listed.
inline constexpr const char* MIDI_IN_SECTION = "midi_in";
inline constexpr const char* MIDI_IN_PORT_KEY = "port";

}  // namespace tonvel
