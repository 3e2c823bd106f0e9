#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "midi_in/midi_input_chooser.h"
#include "ui/services.h"

class QComboBox;

namespace tonvel {

/// The MIDI input window: one input to play from, "なし" (none) or a port of the system. A
/// choice takes effect at once and is kept in the settings.
class MidiInputWindow : public QWidget {
    Q_OBJECT
  public:
    MidiInputWindow(const WindowContext& context, MidiInputChooser& chooser,
                    QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void relist();
    void inputChange(int index);

    WindowContext m_context;
    MidiInputChooser& m_chooser;
    QComboBox* m_inputBox = nullptr;
    std::vector<std::string> m_names;
};

}  // namespace tonvel
