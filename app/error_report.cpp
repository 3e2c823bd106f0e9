#include "app/error_report.h"

#include "app/qt_text.h"
#include "app/services.h"
#include "midi/gs_data_set.h"

namespace tonvel {

void reportGsSendError(MessageBox& box, MidiResult result) {
    if (result == MMSYSERR_NOERROR) {
        return;
    }
    if (const auto text = gsSendErrorText(result)) {
        box.show(qs(*text));
    }
}

}  // namespace tonvel
