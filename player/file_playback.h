#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "midi/midi_file_player.h"
#include "midi/midi_tap.h"
#include "midi/take_recorder.h"
#include "tuning/tuning_format.h"
#include "ui/services.h"

class QAction;
class QMenuBar;
class QTimer;

namespace tonvel {

class KeyPainter;

/// The settings of the player: whether a file's own resets and tunings go out.
inline constexpr const char* PLAYER_SECTION = "player";
inline constexpr const char* KEEP_FILE_TUNING_KEY = "keep_file_tuning";

/// 演奏: a MIDI file played on the main window's output with the tuning of the tuning window on
/// every part it uses, from the menu, a file dropped on the window or the command line. The keys
/// of its notes light as a click lights them. 録音 records what is played and saves it as a MIDI
/// file that carries its tuning; a take not saved is kept (see TakeRecorder) until it is saved or
/// discarded.
class FilePlayback final : public QObject {
    Q_OBJECT
  public:
    /// `tuningForParts` gives the tuning in force for the channels given, in the device's form.
    /// `effectsInForce` gives the data sets that bring a module from its reset to the effect
    /// settings the instrument window shows. A take's recovery file goes in `takeFolder`.
    FilePlayback(const WindowContext& context, MidiOutDriver& output, MidiTap& tap,
                 KeyPainter& keys, FileChooser& files, PartsInPlay& parts,
                 std::function<MidiMessages(ChannelMask)> tuningForParts,
                 std::function<MidiMessages()> effectsInForce, const std::string& takeFolder,
                 QObject* parent = nullptr);
    ~FilePlayback() override;

    /// The menu 演奏, at the end of the menu bar.
    void addMenu(QMenuBar* bar);

    /// Reads the file and plays it from its start; a file that cannot be played is refused with
    /// one box that names it and says why, and the one playing before goes on.
    bool openFile(const QString& path);
    /// 再生 / 一時停止.
    void playPause();
    /// 停止.
    void stop();
    bool playing() const { return m_player.playing(); }

    /// The output is about to change: the file's notes end on it.
    void outputClosing();
    /// The output from now on: a file that plays gives its parts their tuning again there.
    void outputOpened(std::optional<MidiOutHandle> output);
    /// The end of the program: the file stops and its notes end; a take not saved stays in its
    /// recovery file for the next start.
    void close();

    /// 録音: starts recording everything that is played; a take held goes on where it stopped.
    void startRecording();
    /// Ends the recording and asks where to save it (see saveTake()). False when it was not
    /// saved: the take is held.
    bool stopRecording();
    bool recording() const { return m_take.recording(); }
    /// A take records, or one is held that was neither saved nor discarded.
    bool holdsTake() const { return m_take.holds(); }
    /// Asks where to save the take held, its recording stopped first: a format-0 file, 480 ticks
    /// a quarter at the tempo of the file that plays (or 120), that begins with the GS reset, the
    /// tuning of every part it plays on in the device's form with the reference, and the effect
    /// settings in force. It is written whole or not at all. True when it was saved; otherwise
    /// the take is still held.
    bool saveTake();
    /// The take held goes, unsaved.
    void discardTake();
    /// Takes up the take an earlier run left unsaved, held as one stopped; false when there is
    /// none.
    bool recoverTake();

  private:
    void showState();
    /// What the take's file begins with, as things stand.
    TakeLead leadNow() const;

    WindowContext m_context;
    FileChooser& m_files;
    std::function<MidiMessages(ChannelMask)> m_tuningForParts;
    std::function<MidiMessages()> m_effectsInForce;
    MidiFilePlayer m_player;
    TakeRecorder m_take;
    QTimer* m_leadWatch = nullptr;
    QAction* m_playPause = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_keepTuning = nullptr;
    QAction* m_record = nullptr;
    // The tuning the parts of the file took last on the output in use, as it was sent: a resume
    // sends only what differs from it.
    MidiMessages m_partsHold;
};

}  // namespace tonvel
