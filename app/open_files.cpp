/*
 * Turns a later start's file request into work on the windows: requestOf keeps the non-option
 * arguments as absolute paths, openRequest parses them back and defers the work to the event loop,
 * and openFiles hands the scale and mapping to the tuning options and the MIDI file to playback.
 */
#include "app/open_files.h"

#include <QFileInfo>
#include <QTimer>

#include "app/forms.h"
#include "app/main_window.h"
#include "player/file_playback.h"
#include "tuning/tuning_options_window.h"

namespace tonvel {

namespace {

// An absent file becomes an empty QString.
QString text(const std::optional<std::string>& file) {
    return file ? QString::fromStdString(*file) : QString();
}

void bringForward(QWidget& window) {
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void openFiles(Forms& forms, const FilesToOpen& files) {
    if (files.scale || files.mapping) {
        forms.tuningOptions().openScala(text(files.scale), text(files.mapping));
    }
    if (files.midiFile) {
        forms.playback().openFile(text(files.midiFile));
    }
}

void openRequest(Forms& forms, const std::vector<std::string>& request) {
    // requestOf skips the first argument, so a name is put back in front to give the list the same
    // shape again.
    std::vector<std::string> arguments{"tonvel"};
    arguments.insert(arguments.end(), request.begin(), request.end());
    const FilesToOpen files = filesToOpen(arguments);
    // The files are captured by copy, but forms by reference, so the Forms must outlive the queued
    // call.
    QTimer::singleShot(0, &forms.form1(), [&forms, files] {
        if (files.empty() || files.midiFile) {
            bringForward(forms.form1());
        }
        openFiles(forms, files);
    });
}

std::vector<std::string> requestOf(const std::vector<std::string>& arguments) {
    std::vector<std::string> request;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Words starting with '-' are options and stay behind, and empty words are skipped.
        if (!word.empty() && word.front() != '-') {
            request.push_back(
                QFileInfo(QString::fromStdString(word)).absoluteFilePath().toStdString());
        }
    }
    return request;
}

}  // namespace tonvel
