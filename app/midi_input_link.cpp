#include "app/midi_input_link.h"

#include <QMetaObject>
#include <algorithm>

#include "keyboard/key_table.h"
#include "keyboard/note_player.h"

namespace tonvel {

MidiInputLink::MidiInputLink(MidiInputPorts& ports, MidiOutDriver& driver, KeyPainter& keys,
                             QObject* parent)
    : QObject(parent), m_ports(ports), m_keys(keys), m_thru(driver, [this](int note, bool on) {
          // The thru's thread may not touch the window: the key is painted from the window's
          // event loop, as soon as it comes round.
          if (const auto key = keyForNote(note)) {
              QMetaObject::invokeMethod(
                  this, [this, index = *key, on] { m_keys.paintKey(index, on); },
                  Qt::QueuedConnection);
          }
      }) {
    m_thru.start();
}

MidiInputLink::~MidiInputLink() {
    close();
}

std::vector<std::string> MidiInputLink::listInputs() {
    return m_ports.listInputs();
}

bool MidiInputLink::chooseInput(const std::string& name) {
    // The old input goes first: what it still holds ends on the output.
    m_input.reset();
    m_current.clear();
    m_thru.releaseHeld();
    if (name.empty()) {
        return true;
    }
    const std::vector<std::string> names = m_ports.listInputs();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return false;
    }
    m_input = m_ports.openInput(static_cast<std::size_t>(found - names.begin()), m_thru);
    if (m_input == nullptr) {
        return false;
    }
    m_current = name;
    return true;
}

void MidiInputLink::outputClosing() {
    m_thru.setOutput(std::nullopt);
}

void MidiInputLink::outputOpened(std::optional<MidiOutHandle> output) {
    m_thru.setOutput(output);
}

void MidiInputLink::close() {
    m_input.reset();
    m_current.clear();
    m_thru.setOutput(std::nullopt);
}

}  // namespace tonvel
