#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "midi/backend.h"
#include "midi/midi_thru.h"
#include "midi_in/midi_input_chooser.h"

namespace tonvel {

class KeyPainter;

/// The MIDI input of the program: the open input, and the thru that plays it on the main
/// window's output and lights the keys it plays.
class MidiInputLink final : public QObject, public MidiInputChooser {
    Q_OBJECT
  public:
    MidiInputLink(MidiInputPorts& ports, MidiOutDriver& driver, KeyPainter& keys,
                  QObject* parent = nullptr);
    ~MidiInputLink() override;

    std::vector<std::string> listInputs() override;
    std::string currentInput() const override { return m_current; }
    bool chooseInput(const std::string& name) override;

    /// The output is about to change or close: the notes the input holds end on it.
    void outputClosing();
    /// The output in use from now on, none when it did not open.
    void outputOpened(std::optional<MidiOutHandle> output);
    /// The end: the input closes, its notes end on the output.
    void close();

  private:
    MidiInputPorts& m_ports;
    KeyPainter& m_keys;
    MidiThru m_thru;
    std::unique_ptr<MidiInputConnection> m_input;
    std::string m_current;
};

}  // namespace tonvel
