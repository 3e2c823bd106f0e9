#include "ui/error_report.h"

#include "midi/error_texts.h"
#include "settings/settings_file.h"
#include "ui/qt_text.h"
#include "ui/services.h"

namespace tonvel {

void reportGsSendError(MessageBox& box, MidiResult result) {
    if (result == MMSYSERR_NOERROR) {
        return;
    }
    // Everything runs on the window thread: a flag is enough to know a box is up.
    static bool boxOpen = false;
    if (boxOpen) {
        return;
    }
    if (const auto text = gsSendErrorText(result)) {
        boxOpen = true;
        box.show(translated(ERROR_TEXTS_CONTEXT, *text));
        boxOpen = false;
    }
}

bool saveSettingsReporting(const SettingsFile& settings, MessageBox& box) {
    if (settings.save()) {
        return true;
    }
    QString text = translated(SETTINGS_TEXTS_CONTEXT, SETTINGS_WRITE_ERROR_TEXT);
    text.replace(QStringLiteral("%s"), QString::fromStdString(settings.path()));
    box.show(text);
    return false;
}

}  // namespace tonvel
