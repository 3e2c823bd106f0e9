#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "app/midi_input_link.h"
#include "app/take_questions.h"
#include "app/version.h"
#include "keyboard/piano_keyboard.h"
#include "midi/synth/synth_config.h"
#include "player/file_playback.h"
#include "settings/main_window_fields.h"
#include "settings/settings_location.h"
#include "ui/click_label.h"
#include "ui/drop_down_list.h"
#include "ui/error_report.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"
#include "ui/window_placement.h"

namespace tonvel {

namespace {

constexpr const MainWindowFields& FIELDS = MAIN_WINDOW_FIELDS;
constexpr std::chrono::milliseconds FRAME_WATCH_INTERVAL{20};
constexpr int FRAME_WATCH_TICKS = 100;

QLabel* staticText(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

/// The handle of the output in use, none when it did not open.
std::optional<MidiOutHandle> openOutput(const MidiPort& port) {
    return port.isOpen() ? std::optional<MidiOutHandle>(port.handle()) : std::nullopt;
}

}  // namespace

TForm1::TForm1(Services& services, QWidget* parent)
    : QMainWindow(parent),
      m_services(services),
      m_tap(services.midi),
      m_live(m_tap),
      m_port(m_live, services.waits) {
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);  // a MIDI file dropped on the window plays
    setWindowTitle(QStringLiteral("Tonvel"));
    setFont(uiFont());
    setBackgroundRole(QPalette::Button);
    buildControls();
    m_player = std::make_unique<NotePlayer>(m_port, *m_keyboard);
    m_keyboard->setPlayer(m_player.get());
    m_midiInput = std::make_unique<MidiInputLink>(services.inputs, m_live, *m_keyboard);
    qApp->installEventFilter(this);
    FormCreate();
}

TForm1::~TForm1() {
    qApp->removeEventFilter(this);
}

void TForm1::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setAutoFillBackground(true);
    client->setBackgroundRole(QPalette::Button);
    setCentralWidget(client);

    m_keyboard = new PianoKeyboard(client);
    m_keyboard->move(0, 0);

    for (const OctaveLabel& octave : OCTAVE_LABELS) {
        const QString name = QStringLiteral("Label%1").arg(octave.label);
        auto* label = new QLabel(QStringLiteral("o%1").arg(octave.label - 1), client);
        label->setObjectName(name);
        label->move(octave.left, OCTAVE_LABEL_TOP);
        label->adjustSize();
    }
    staticText(client, "Label1", tr("音源の切り替え"), {320, 118, 80, 12});

    m_label10 = new ClickLabel(
        QStringLiteral("Tonvel Version") +
            QString::fromUtf8(TONVEL_VERSION.data(), static_cast<qsizetype>(TONVEL_VERSION.size())),
        client);
    m_label10->setObjectName(QStringLiteral("Label10"));
    m_label10->setGeometry(8, 128, 286, 12);
    connect(m_label10, &ClickLabel::clicked, this, [this] { Label10Click(); });

    m_comboBox1 = new DropDownList(client);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setGeometry(408, 112, 337, 20);
    m_comboBox1->setFocusPolicy(Qt::StrongFocus);
    connect(m_comboBox1, &QComboBox::activated, this,
            [this](int index) { ComboBox1Change(index); });

    auto* n1 = menuBar()->addMenu(tr("設定"));
    n1->setObjectName(QStringLiteral("N1"));
    m_settingsMenu = n1;
    auto* n3 = n1->addAction(tr("楽器の設定"));
    n3->setObjectName(QStringLiteral("N3"));
    connect(n3, &QAction::triggered, this, [this] { N3Click(); });
    auto* n2 = n1->addAction(tr("調律の設定"));
    n2->setObjectName(QStringLiteral("N2"));
    connect(n2, &QAction::triggered, this, [this] { N2Click(); });

    m_comboBox1->setFocus();
}

void TForm1::setMenuWindows(QWidget* tuningWindow, QWidget* instrumentWindow) {
    m_tuningWindow = tuningWindow;
    m_instrumentWindow = instrumentWindow;
}

void TForm1::applyOuterSize(int width, int height) {
    // Before the window is shown its frame is not known; showEvent() takes it off later.
    m_outerSize = QSize(width, height);
    resize(width, height);
}

void TForm1::FormCreate() {
    if (m_services.midi.deviceCount() == 0) {
        m_services.messageBox.show(translated(ERROR_TEXTS_CONTEXT, NO_DEVICES_TEXT));
    }

    OpenedSettings opened = openSettings(m_services.executablePath, m_services.configDir);
    m_settings = std::move(opened.file);
    if (!opened.unreadablePath.empty()) {
        // Written over, the unreadable file would take the user's settings with it.
        m_services.messageBox.show(translated(SETTINGS_TEXTS_CONTEXT, SETTINGS_UNREADABLE_TEXT)
                                       .arg(QString::fromStdString(opened.unreadablePath),
                                            QString::fromStdString(m_settings.path())));
    }

    // Each value is applied as soon as it is read, where it is one a window can have.
    auto read = [this](const SettingsField& field) {
        return m_settings.readInteger(field.section, field.key, field.defaultValue);
    };
    applyOuterSize(width(), saneExtent(read(FIELDS.height), FIELDS.height.defaultValue));
    applyOuterSize(saneExtent(read(FIELDS.width), FIELDS.width.defaultValue), m_outerSize.height());
    move(x(), sanePosition(read(FIELDS.top), FIELDS.top.defaultValue));
    move(sanePosition(read(FIELDS.left), FIELDS.left.defaultValue), y());
    placeOnAScreen();

    const int storedPosition = read(FIELDS.deviceNumber);
    const std::string storedName = m_settings.readString(
        FIELDS.deviceName.section, FIELDS.deviceName.key, std::string(NO_DEVICE_NAME));
    m_map = read(FIELDS.map);

    m_comboBox1->clear();
    for (const std::string& name : m_port.listDevices()) {
        // The device's own name is what the settings keep; the list shows it translated.
        m_comboBox1->addItem(translated(synth::DEVICE_NAMES_CONTEXT, name), qs(name));
    }
    const int entry = chooseStartEntry(m_port.deviceNames(), storedPosition, storedName);
    m_comboBox1->setCurrentIndex(entry);

    m_entry = entry;
    const MidiResult r = m_port.openAtStart(entry);
    if (r != MMSYSERR_NOERROR) {
        m_services.messageBox.show(translated(ERROR_TEXTS_CONTEXT, startupOpenErrorText(r)));
    }
    m_midiInput->outputOpened(openOutput(m_port));
    m_port.sendGsReset(START_RESET_WAIT);
}

void TForm1::placeOnAScreen() {
    // A window stored off every screen (a monitor since unplugged, a hand-edited file) would
    // open where nobody can reach it: it keeps its size and comes to the usual place.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return;
    }
    auto rectOf = [](const QRect& r) { return WindowRect{r.x(), r.y(), r.width(), r.height()}; };
    std::vector<WindowRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(rectOf(screen->availableGeometry()));
    }
    const WindowRect stored{x(), y(), m_outerSize.width(), m_outerSize.height()};
    const WindowRect placed = placeReachable(stored, screens, rectOf(primary->availableGeometry()),
                                             FIELDS.left.defaultValue, FIELDS.top.defaultValue);
    move(placed.left, placed.top);
}

void TForm1::FormClose() {
    // Notes held by the computer keys end as their key-ups would end them: nothing is left
    // sounding on a module that outlives the program.
    m_player->releaseHeld();
    m_midiInput->close();
    if (m_playback != nullptr) {
        m_playback->close();
    }
    m_port.closeFinal();
    const QRect outer = frameGeometry();
    auto write = [this](const SettingsField& field, std::int32_t value) {
        m_settings.writeInteger(field.section, field.key, value);
    };
    write(FIELDS.height, outer.height());
    write(FIELDS.width, outer.width());
    write(FIELDS.top, outer.y());
    write(FIELDS.left, outer.x());
    write(FIELDS.deviceNumber, static_cast<std::int32_t>(m_port.currentDeviceId()));
    m_settings.writeString(FIELDS.deviceName.section, FIELDS.deviceName.key,
                           m_comboBox1->currentData().toString().toStdString());
    write(FIELDS.map, m_map);
    saveSettingsReporting(m_settings, m_services.messageBox);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_askingAtClose || (!m_closed && !takeMayGo())) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    event->accept();
    emit closed();
}

bool TForm1::takeMayGo() {
    if (m_takeQuestions == nullptr) {
        return true;
    }
    m_askingAtClose = true;
    const bool go = m_takeQuestions->mayClose();
    m_askingAtClose = false;
    return go;
}

void TForm1::offerRecoveredTake() {
    if (!m_closed && m_takeQuestions != nullptr) {
        m_takeQuestions->offerLeftOver();
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_frameAdjusted) {
        return;
    }
    m_frameAdjusted = true;
    QTimer::singleShot(0, this, [this] { offerRecoveredTake(); });
    // The stored size is the outer size, frame included, but the frame is known only once the
    // window manager has framed the window, a little after the window shows: watch for it for a
    // second, then take it off, or the window would grow by its frame at every start.
    auto takeFrameOff = [this] {
        const QSize frame = frameGeometry().size() - size();
        if (frame == QSize(0, 0)) {
            return false;
        }
        if (m_outerSize.isValid()) {
            resize(m_outerSize - frame);
        }
        return true;
    };
    auto* watch = new QTimer(this);
    watch->setInterval(FRAME_WATCH_INTERVAL);
    connect(watch, &QTimer::timeout, this, [watch, takeFrameOff, ticks = 0]() mutable {
        if (takeFrameOff() || ++ticks >= FRAME_WATCH_TICKS) {
            watch->stop();
            watch->deleteLater();
        }
    });
    // A platform that frames the window at once (or none at all) needs no second look.
    QTimer::singleShot(0, watch, [watch, takeFrameOff] {
        if (takeFrameOff()) {
            watch->deleteLater();
        } else {
            watch->start();
        }
    });
}

void TForm1::ComboBox1Change(int index) {
    // Picking the entry already in use changes nothing: a switch would reset the module and
    // wipe the tuning and instrument the windows still show. A device that could not be opened,
    // or whose connection went (its server stopped and came back), is opened again.
    if (index == m_entry && m_port.isReachable()) {
        return;
    }
    m_entry = index;
    m_midiInput->outputClosing();
    if (m_playback != nullptr) {
        m_playback->outputClosing();
    }
    if (m_port.switchDevice(index) != MMSYSERR_NOERROR) {
        m_services.messageBox.show(translated(ERROR_TEXTS_CONTEXT, DEVICE_OPEN_FAILED_TEXT));
    }
    m_port.finishSwitch();
    m_midiInput->outputOpened(openOutput(m_port));
    if (m_playback != nullptr) {
        m_playback->outputOpened(openOutput(m_port));
    }
}

void TForm1::setFilePlayback(FilePlayback* playback) {
    m_playback = playback;
    m_takeQuestions = playback != nullptr
                          ? std::make_unique<TakeQuestions>(m_services.messageBox, *playback)
                          : nullptr;
    if (m_playback != nullptr) {
        m_playback->addMenu(menuBar());
        m_playback->outputOpened(openOutput(m_port));
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_playback != nullptr && urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_playback != nullptr && urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
        // The box a refused file shows must not hold up the dragging program.
        const QString path = urls.front().toLocalFile();
        QTimer::singleShot(0, this, [this, path] { m_playback->openFile(path); });
    }
}

MidiInputChooser& TForm1::midiInput() {
    return *m_midiInput;
}

void TForm1::openStoredMidiInput() {
    const std::string stored = m_settings.readString(MIDI_IN_SECTION, MIDI_IN_PORT_KEY, "");
    if (!stored.empty()) {
        m_midiInput->chooseInput(stored);  // an input that has gone is passed over silently
    }
}

void TForm1::addMenuWindow(const QString& caption, const QString& objectName, QWidget* window) {
    auto* item = m_settingsMenu->addAction(caption);
    item->setObjectName(objectName);
    connect(item, &QAction::triggered, window, [window] {
        window->setVisible(true);
        window->raise();
        window->activateWindow();
    });
}

void TForm1::N2Click() {
    if (m_tuningWindow != nullptr) {
        m_tuningWindow->setVisible(true);
    }
}

void TForm1::N3Click() {
    if (m_instrumentWindow != nullptr) {
        m_instrumentWindow->setVisible(true);
    }
}

void TForm1::Label10Click() {
    m_services.sound.play();
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // The key-ups of keys held now go to another window: end their notes here.
        m_player->releaseHeld();
    }
}

bool TForm1::receivesKeysFor(const QObject* window) const {
    if (window == windowHandle()) {
        return true;
    }
    // An open drop-down list or menu of this window is a window of its own that takes the keys
    // while it is shown.
    const QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr || popup->windowHandle() != window) {
        return false;
    }
    for (const QWidget* w = popup; w != nullptr; w = w->parentWidget()) {
        if (w == this) {
            return true;
        }
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Key preview: every key event reaches the main window's window object first, whichever
    // control has the focus. Acting only there sees each event once.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || !receivesKeysFor(watched)) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress) {
        m_player->FormKeyDown(keyEvent->key());
    } else if (!keyEvent->isAutoRepeat()) {
        // X11 reports a held key as release-press pairs marked as repeats: only the last
        // release is the key coming up.
        m_player->FormKeyUp(keyEvent->key());
    }
    return false;
}

}  // namespace tonvel
