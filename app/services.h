#pragma once

#include <string>

#include "ui/services.h"

namespace tonvel {

class MidiInputPorts;
class MidiOutDriver;
class Waits;

/// What the program is built on: handed to the main window at its creation, which gives the
/// settings windows their narrow part of it.
struct Services {
    MidiOutDriver& midi;
    /// The system's MIDI inputs.
    MidiInputPorts& inputs;
    Waits& waits;
    MessageBox& messageBox;
    SoundPlayer& sound;
    Clipboard& clipboard;
    FileChooser& files;
    /// The executable's own path: the settings file is named after it.
    std::string executablePath;
    /// Where the settings go when the executable's folder cannot be written.
    std::string configDir;
    /// The user's state folder for the program: a take not saved is kept there.
    std::string stateDir;
};

}  // namespace tonvel
