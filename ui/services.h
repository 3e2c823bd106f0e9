#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tonvel {

class MidiPort;
class PartsInPlay;
class SettingsFile;

/// Shows one text modally and returns when it is closed. Only the windows call it.
class MessageBox {
  public:
    /// What ask() gives when the box was put away because the program ends (a quit signal).
    static constexpr int NO_ANSWER = -1;

    virtual ~MessageBox() = default;
    virtual void show(const QString& text) = 0;
    /// A question: the text with one button for each answer, in their order, the first the
    /// default. Returns the index of the answer chosen; closing the box gives `escape` (none
    /// when it is NO_ANSWER: the box cannot be closed but by an answer).
    virtual int ask(const QString& text, const QStringList& answers, int escape) = 0;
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

/// Asks for a file to read or to write; none when the user cancels.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> openFile(const QString& title, const QString& filter) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& filter,
                                            const QString& suggestedName) = 0;
};

/// What a settings window works with: the port it sends through, the settings store it keeps its
/// values in, and the box and clipboard it reports and exports through. It never sees the main
/// window.
struct WindowContext {
    MidiPort& port;
    SettingsFile& settings;
    MessageBox& messageBox;
    Clipboard& clipboard;
    /// The parts a MIDI file plays on, while one plays: a tuning goes to each of them.
    const PartsInPlay* parts = nullptr;
};

}  // namespace tonvel
