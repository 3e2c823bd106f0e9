#pragma once

#include <QMainWindow>
#include <QSize>
#include <memory>

#include "app/services.h"
#include "keyboard/note_player.h"
#include "midi/midi_file_player.h"
#include "midi/midi_port.h"
#include "midi/midi_tap.h"
#include "settings/settings_file.h"
#include "tuning/live_tuning.h"

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QAction;

namespace tonvel {

class ClickLabel;
class DropDownList;
class FilePlayback;
class MidiInputChooser;
class MidiInputLink;
class PianoKeyboard;
class TakeQuestions;

/// The main window: the keyboard, the device list and the menu. It owns the MIDI output and the
/// settings store for the whole run.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(Services& services, QWidget* parent = nullptr);
    ~TForm1() override;

    const MidiPort& port() const { return m_port; }
    NotePlayer& player() { return *m_player; }
    PianoKeyboard& keyboard() { return *m_keyboard; }

    /// What the settings windows work with.
    WindowContext windowContext() {
        return {m_port, m_settings, m_services.messageBox, m_services.clipboard, &m_parts};
    }
    /// The driver everything is sent through, with the recorder on the way.
    MidiTap& tap() { return m_tap; }
    /// Every note passes the live tuning of chords before the recorder.
    LiveTuningDriver& liveTuning() { return m_live; }
    /// The parts a MIDI file plays on, while one plays.
    PartsInPlay& partsInPlay() { return m_parts; }
    /// The MIDI file's playback, which follows the output and ends with the window.
    void setFilePlayback(FilePlayback* playback);

    /// The windows the menu items N2 and N3 show.
    void setMenuWindows(QWidget* tuningWindow, QWidget* instrumentWindow);
    /// The MIDI input, for its window.
    MidiInputChooser& midiInput();
    /// Opens the input the settings name, if it is there; a missing one is passed over.
    void openStoredMidiInput();

    /// Offers a take an earlier run left unsaved, once: saved or discarded, its recovery file
    /// goes. Runs by itself once the window first shows.
    void offerRecoveredTake();

    /// A further item at the end of the settings menu that shows a window.
    void addMenuWindow(const QString& caption, const QString& objectName, QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  signals:
    /// The window was closed and its settings are written: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void FormCreate();
    void FormClose();
    void ComboBox1Change(int index);
    void N2Click();
    void N3Click();
    void Label10Click();
    void applyOuterSize(int width, int height);
    void placeOnAScreen();
    bool receivesKeysFor(const QObject* window) const;
    /// Whether the window may close as far as a take is concerned: one held is saved or
    /// discarded first, as the user answers; false when the user stays.
    bool takeMayGo();

    Services& m_services;
    MidiTap m_tap;            // everything the program sends passes here, for the recorder
    LiveTuningDriver m_live;  // and before it this, which tunes chords pure as they are played
    MidiPort m_port;
    SettingsFile m_settings;
    std::unique_ptr<NotePlayer> m_player;
    std::unique_ptr<MidiInputLink> m_midiInput;
    PartsInPlay m_parts;
    FilePlayback* m_playback = nullptr;
    std::unique_ptr<TakeQuestions> m_takeQuestions;
    PianoKeyboard* m_keyboard = nullptr;
    DropDownList* m_comboBox1 = nullptr;
    ClickLabel* m_label10 = nullptr;
    QWidget* m_tuningWindow = nullptr;
    QWidget* m_instrumentWindow = nullptr;
    QMenu* m_settingsMenu = nullptr;
    int m_map = 4;
    int m_entry = -1;  // the device list's entry in use
    bool m_closed = false;
    bool m_askingAtClose = false;
    bool m_frameAdjusted = false;
    QSize m_outerSize;
};

}  // namespace tonvel
