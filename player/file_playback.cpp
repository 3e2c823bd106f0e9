/*
 * Connects a MIDI file player and a take recorder to the window's play menu, its settings file and
 * its message box. The player reports key changes and state changes from its own thread, and both
 * are queued onto this object's event loop before any widget is touched. m_partsHold records the
 * tuning last sent to the file's parts on the current output, so a resume or an output switch
 * sends only what the parts lack. While a take records, a one-second timer refreshes the lead that
 * the take's recovery file would start with. Once addMenu has built the menu actions, showState
 * keeps them in line with the player and the recorder.
 */
#include "player/file_playback.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <variant>

#include "keyboard/key_table.h"
#include "keyboard/note_player.h"
#include "midi/gs/gs_data_set.h"
#include "midi/midi_port.h"
#include "settings/atomic_file.h"
#include "settings/settings_file.h"
#include "ui/error_report.h"
#include "ui/qt_text.h"

namespace tonvel {

namespace {

// openFile fills this with the file's name and the reason it was refused; it is translated only
// where tr() is called on it.
constexpr const char* CANNOT_PLAY_TEXT =
    QT_TRANSLATE_NOOP("tonvel::FilePlayback", "%1 を再生できません。\n%2");
constexpr const char* UNREADABLE_TEXT =
    QT_TRANSLATE_NOOP("tonvel::FilePlayback", "ファイルを読めません");
// Filled with the chosen file's name when replaceFileAtomically fails; the take is then still
// held.
constexpr const char* CANNOT_WRITE_TEXT = QT_TRANSLATE_NOOP(
    "tonvel::FilePlayback", "%1 に書き込めませんでした。録音は保存されていません。");
// The lead follows the tuning and effects in force while a take records, for its recovery file.
constexpr std::chrono::milliseconds LEAD_WATCH_INTERVAL{1000};

}  // namespace

// Members are built in declaration order, so m_player and m_take exist before the timer is made;
// the timer is parented to this object and goes with it.
FilePlayback::FilePlayback(const WindowContext& context, MidiOutDriver& output, MidiTap& tap,
                           KeyPainter& keys, FileChooser& files, PartsInPlay& parts,
                           std::function<MidiMessages(ChannelMask)> tuningForParts,
                           std::function<MidiMessages()> effectsInForce,
                           const std::string& takeFolder, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_files(files),
      m_tuningForParts(std::move(tuningForParts)),
      m_effectsInForce(std::move(effectsInForce)),
      m_player(
          output, parts,
          [this, &keys](int note, bool on) {
              // The player's thread may not touch the window: the key is painted from the
              // window's event loop.
              if (const auto key = keyForNote(note)) {
                  // Only the painting is queued: keyForNote runs on the player's thread, and the
                  // key index is copied into the call. With this object as context, Qt drops the
                  // queued call if the object is gone.
                  QMetaObject::invokeMethod(
                      this, [&keys, index = *key, on] { keys.paintKey(index, on); },
                      Qt::QueuedConnection);
              }
          },
          [this] {
              // Same queuing for state changes, so showState reads the player and touches actions
              // only from the window's thread.
              QMetaObject::invokeMethod(
                  this, [this] { showState(); }, Qt::QueuedConnection);
          }),
      m_take(tap, takeFolder),
      m_leadWatch(new QTimer(this)) {
    // Fires only after startRecording starts it; saveTake, discardTake and close stop it.
    m_leadWatch->setInterval(LEAD_WATCH_INTERVAL);
    connect(m_leadWatch, &QTimer::timeout, this, [this] { m_take.setLead(leadNow()); });
    // Applied here so the stored choice holds even before, or without, addMenu building the menu
    // item.
    m_player.keepFileTuning(
        m_context.settings.readInteger(PLAYER_SECTION, KEEP_FILE_TUNING_KEY, 0) != 0);
}

FilePlayback::~FilePlayback() {
    close();
}

void FilePlayback::addMenu(QMenuBar* bar) {
    auto* menu = bar->addMenu(tr("演奏"));
    menu->setObjectName(QStringLiteral("PlayMenu"));
    auto* open = menu->addAction(tr("MIDI ファイルを開く..."));
    open->setObjectName(QStringLiteral("OpenMidiFile"));
    connect(open, &QAction::triggered, this, [this] {
        if (const auto path = m_files.openFile(tr("MIDI ファイルを開く"),
                                               tr("MIDI ファイル (*.mid *.midi *.smf *.kar)"))) {
            openFile(*path);
        }
    });
    m_playPause = menu->addAction(tr("再生 / 一時停止"));
    m_playPause->setObjectName(QStringLiteral("PlayPause"));
    connect(m_playPause, &QAction::triggered, this, [this] { playPause(); });
    m_stop = menu->addAction(tr("停止"));
    m_stop->setObjectName(QStringLiteral("StopPlaying"));
    connect(m_stop, &QAction::triggered, this, [this] { stop(); });
    m_record = menu->addAction(tr("録音"));
    m_record->setObjectName(QStringLiteral("Record"));
    m_record->setCheckable(true);
    // The checked state after the click picks the step. If the save is cancelled or fails, the
    // take is stopped but held, and the showState call in saveTake unchecks the item.
    connect(m_record, &QAction::triggered, this, [this](bool on) {
        if (on) {
            startRecording();
        } else {
            stopRecording();
        }
    });
    menu->addSeparator();
    m_keepTuning = menu->addAction(tr("ファイルの調律を使う"));
    m_keepTuning->setObjectName(QStringLiteral("KeepFileTuning"));
    m_keepTuning->setCheckable(true);
    // Set before the toggled connection below, so showing the stored value neither writes nor
    // saves the settings.
    m_keepTuning->setChecked(
        m_context.settings.readInteger(PLAYER_SECTION, KEEP_FILE_TUNING_KEY, 0) != 0);
    // Each toggle reaches the player at once and is written and saved straight away.
    connect(m_keepTuning, &QAction::toggled, this, [this](bool keep) {
        m_player.keepFileTuning(keep);
        m_context.settings.writeInteger(PLAYER_SECTION, KEEP_FILE_TUNING_KEY, keep ? 1 : 0);
        saveSettingsReporting(m_context.settings, m_context.messageBox);
    });
    // Until this call the actions did not exist and showState did nothing.
    showState();
}

bool FilePlayback::openFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    auto refuse = [&](const QString& reason) {
        m_context.messageBox.show(tr(CANNOT_PLAY_TEXT).arg(name, reason));
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(tr(UNREADABLE_TEXT));
    }
    // A byte past the most a file may have is enough for the reader to refuse it.
    const QByteArray bytes = file.read(static_cast<qint64>(MIDI_FILE_MOST_BYTES) + 1);
    auto read = readMidiFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())));
    // On a refused file nothing below runs, so the file already loaded and its hold stay as they
    // were.
    if (const auto* error = std::get_if<MidiFileError>(&read)) {
        return refuse(translated(MIDI_FILE_TEXTS_CONTEXT, error->reason));
    }
    m_player.load(std::get<MidiFile>(std::move(read)));
    // The whole tuning for the channels the new file uses, kept as the hold so a later resume can
    // send only changes.
    m_partsHold = m_tuningForParts(m_player.file().channels);
    m_player.play(m_partsHold);
    showState();
    return true;
}

void FilePlayback::playPause() {
    if (!m_player.loaded()) {
        return;
    }
    if (m_player.playing()) {
        m_player.pause();
    } else if (m_player.resumes()) {
        // The parts still hold their tuning: only what changed meanwhile goes, at once, and the
        // music goes on from where it stood.
        MidiMessages now = m_tuningForParts(m_player.file().channels);
        // Example: hold {A, B}, tuning now {A, C}: only C goes out, B is not undone, and the hold
        // becomes {A, C}. The search is linear, once per message.
        MidiMessages changed;
        for (const auto& message : now) {
            if (std::find(m_partsHold.begin(), m_partsHold.end(), message) == m_partsHold.end()) {
                changed.push_back(message);
            }
        }
        m_partsHold = std::move(now);
        m_player.sendNow(changed);
        // Empty, because the changed tuning already went out through sendNow above.
        m_player.play({});
    } else {
        // A stopped file starts over, so its parts get the whole tuning again.
        m_partsHold = m_tuningForParts(m_player.file().channels);
        m_player.play(m_partsHold);
    }
    showState();
}

void FilePlayback::stop() {
    m_player.stop();
    showState();
}

void FilePlayback::outputClosing() {
    m_player.outputClosing();
}

void FilePlayback::outputOpened(std::optional<MidiOutHandle> output) {
    m_player.outputOpened(output);
    // The switch reset the new module: its parts hold no tuning of ours.
    m_partsHold.clear();
    // A paused file keeps the cleared hold, so on resume every message of the current tuning
    // differs from the empty hold and all of it is sent.
    if (output && m_player.playing()) {
        // They take it again at once; a paused file gives it them as it goes on.
        m_partsHold = m_tuningForParts(m_player.file().channels);
        m_player.sendNow(m_partsHold);
    }
}

// The lead is taken once more before release, so the recovery file starts with the tuning and
// effects in force at exit.
void FilePlayback::close() {
    m_player.stop();
    m_leadWatch->stop();
    if (m_take.recording()) {
        m_take.setLead(leadNow());
    }
    m_take.release();
}

void FilePlayback::startRecording() {
    m_take.start(leadNow());
    m_leadWatch->start();
    showState();
}

bool FilePlayback::stopRecording() {
    return saveTake();
}

TakeLead FilePlayback::leadNow() const {
    TakeLead lead;
    // 500000 microseconds a quarter note is 120 beats a minute, used when no file is loaded.
    lead.tempo = m_player.loaded() ? m_player.file().firstTempo : 500000;
    // Tuning for the channels the take has recorded on, followed by the effect data sets, in that
    // order.
    lead.messages = m_tuningForParts(m_take.channels());
    for (auto& message : m_effectsInForce()) {
        lead.messages.push_back(std::move(message));
    }
    return lead;
}

bool FilePlayback::saveTake() {
    if (m_take.recording()) {
        m_leadWatch->stop();
        m_take.stop();
        // The channels are all known now: the lead takes every part's tuning.
        m_take.setLead(leadNow());
        showState();
    }
    // The bytes are taken before the dialog, so the saved file is the take as it stood when saving
    // was asked.
    const std::vector<std::uint8_t> bytes = m_take.file();
    const auto path = m_files.saveFile(tr("録音を保存"), tr("MIDI ファイル (*.mid)"),
                                       QStringLiteral("recording.mid"));
    // Cancelled dialog: the take stays held and can be saved or discarded later.
    if (!path) {
        return false;
    }
    if (!replaceFileAtomically(path->toStdString(), std::string(bytes.begin(), bytes.end()))) {
        m_context.messageBox.show(tr(CANNOT_WRITE_TEXT).arg(QFileInfo(*path).fileName()));
        return false;
    }
    // The take is dropped only once its file has been written.
    m_take.forget();
    return true;
}

void FilePlayback::discardTake() {
    // Stops the timer in case the take was still recording.
    m_leadWatch->stop();
    m_take.forget();
    showState();
}

bool FilePlayback::recoverTake() {
    return m_take.recover();
}

void FilePlayback::showState() {
    if (m_playPause == nullptr) {
        return;
    }
    // Both actions need only a loaded file; the record item follows the recorder.
    m_playPause->setEnabled(m_player.loaded());
    m_stop->setEnabled(m_player.loaded());
    m_record->setChecked(m_take.recording());
}

}  // namespace tonvel
