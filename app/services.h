#pragma once

#include <QString>
#include <string>

namespace tonvel {

class MidiOutDriver;
class Waits;

/// Shows one text modally and returns when it is closed. Only the windows call it.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void show(const QString& text) = 0;
};

/// Plays the built-in clip in the background; a second call starts it again.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void play() = 0;
};

/// Receives plain text for the system clipboard.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

/// What the windows are built on: handed to the main window at its creation and reached by the
/// other windows through it.
struct Services {
    MidiOutDriver& midi;
    Waits& waits;
    MessageBox& messageBox;
    SoundPlayer& sound;
    Clipboard& clipboard;
    /// The executable's own path: the settings file is named after it.
    std::string executablePath;
    /// Where the settings go when the executable's folder cannot be written.
    std::string configDir;
};

}  // namespace tonvel
