#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

#include "app/app_title.h"
#include "app/command_line.h"
#include "app/forms.h"
#include "app/main_window.h"
#include "app/open_files.h"
#include "app/quit_gate.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "app/x11_keyboard.h"
#include "midi/system_driver.h"
#include "midi/waits.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "ui/clip_player.h"
#include "ui/qt_services.h"
#include "ui/ui_font.h"
#include "ui/ui_language.h"

namespace {

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): no thread yet
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

/// The user's state folder for the program: $XDG_STATE_HOME/tonvel, else ~/.local/state/tonvel.
std::string stateFolder() {
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/state");
    return (base + QStringLiteral("/tonvel")).toStdString();
}

}  // namespace

int main(int argc, char* argv[]) {
    // The command-line forms need no display and open no device.
    const std::vector<std::string> arguments(argv, argv + argc);
    if (tonvel::isCommandLineForm(arguments)) {
        const QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tonvel"));
        const std::string executable = QCoreApplication::applicationFilePath().toStdString();
        const std::string configDir =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
        return *tonvel::runCommandLine(
            arguments, [&] { return tonvel::openSettings(executable, configDir).file; }, std::cout,
            std::cerr);
    }
    if (!haveDisplay()) {
        std::fputs(
            "tonvel: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set); "
            "start it from a desktop session.\n",
            stderr);
        return 1;
    }
    // A played key repaints that key alone. Through the X server's shared memory, Qt waits for
    // the server (a round trip) before each paint into the shared image; a key's few kilobytes
    // cost less sent over the connection. A choice of the user's own stands.
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);  // NOLINT(concurrency-mt-unsafe): no thread yet
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tonvel"));
    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> left;
    for (const QString& argument : QCoreApplication::arguments()) {
        left.push_back(argument.toStdString());
    }
    // One Tonvel a user: a later start hands its files to the running one and ends.
    tonvel::SingleInstance single;
    if (const auto folder = tonvel::SingleInstance::userFolder();
        folder && single.start(*folder, tonvel::requestOf(left)) ==
                      tonvel::SingleInstance::Role::HandedOver) {
        return 0;
    }
    tonvel::installFontSubstitutions();
    tonvel::useUiLanguage(tonvel::desktopUiLanguage());
    tonvel::useDetectableAutoRepeat();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tonvel.Tonvel"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/tonvel/tonvel-64.png"));
    icon.addFile(QStringLiteral(":/tonvel/tonvel-256.png"));
    QApplication::setWindowIcon(icon);

    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    const QString title = QString::fromStdString(tonvel::applicationTitle(executable));
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (tonvel::chooseSettingsPath(executable, configDir.toStdString()) !=
        tonvel::settingsPathForExecutable(executable)) {
        QDir().mkpath(configDir);
    }

    // The backends read their own section of the settings file before the windows load it.
    const tonvel::OpenedSettings settings =
        tonvel::openSettings(executable, configDir.toStdString());
    tonvel::BackendConfig backendConfig;
    for (auto& [key, value] : settings.file.sectionEntries("synth")) {
        backendConfig.synth.emplace(key, value);
    }
    tonvel::SystemMidiDriver midi(backendConfig);
    tonvel::ThreadWaits threadWaits;
    // After a quit signal nothing more is opened or waited for: the end comes at once.
    tonvel::QuitGate gate(midi, midi, threadWaits, &tonvel::QuitSignals::requested);
    tonvel::QtMessageBox messageBox(title);
    QFile clipFile(QStringLiteral(":/tonvel/chime.wav"));
    clipFile.open(QIODevice::ReadOnly);
    const QByteArray clip = clipFile.readAll();
    tonvel::ClipPlayer sound(tonvel::readPcmWave(
        std::span(reinterpret_cast<const std::uint8_t*>(clip.constData()), clip.size())));
    tonvel::QtClipboard clipboard;
    tonvel::QtFileChooser files;
    tonvel::Services services{gate,         gate,       gate,
                              messageBox,   sound,      clipboard,
                              files,        executable, configDir.toStdString(),
                              stateFolder()};

    // Installed before the windows: from a signal on, the gate lets no device be opened and no
    // wait be waited; the event loop takes the signal, in a box's own loop if one is open. The
    // box or dialog closes without an answer, and the program closes as its window's close
    // button does, once the windows are there and the step under way has ended; a take not saved
    // stays in its recovery file.
    tonvel::Forms* running = nullptr;
    bool quitAsked = false;
    const tonvel::QuitSignals quitSignals([&running, &quitAsked, &messageBox] {
        quitAsked = true;
        messageBox.dismissFromNowOn();
        if (running != nullptr) {
            QTimer::singleShot(0, &running->form1(), [running] { running->form1().close(); });
        }
    });
    tonvel::Forms forms(services);
    running = &forms;
    if (quitAsked || tonvel::QuitSignals::requested()) {
        QTimer::singleShot(0, &forms.form1(), [&forms] { forms.form1().close(); });
    }
    QObject::connect(&forms.form1(), &tonvel::TForm1::closed, &app, &QApplication::quit);
    forms.form1().show();
    // The box a refused file shows waits for the window.
    QTimer::singleShot(0, &forms.form1(), [&forms, files = tonvel::filesToOpen(left)] {
        tonvel::openFiles(forms, files);
    });
    single.onRequest(
        [&forms](const std::vector<std::string>& request) { tonvel::openRequest(forms, request); });
    return QApplication::exec();
}
