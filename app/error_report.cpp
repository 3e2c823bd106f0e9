#include "app/error_report.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

#include "app/qt_text.h"
#include "app/services.h"
#include "midi/gs_data_set.h"

namespace tonvel {

void reportGsSendError(MessageBox& box, MidiResult result) {
    if (result == MMSYSERR_NOERROR) {
        return;
    }
    static bool boxOpen = false;
    if (boxOpen) {
        return;
    }
    if (const auto text = gsSendErrorText(result)) {
        boxOpen = true;
        box.show(qs(*text));
        boxOpen = false;
    }
}

void endScrollBarAction(QAbstractSlider& bar) {
    // The bar's own release handling stops the repeat; a bar with nothing pressed takes no
    // notice of it.
    const QPointF global = QCursor::pos();
    QMouseEvent release(QEvent::MouseButtonRelease, bar.mapFromGlobal(global), global,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &release);
}

}  // namespace tonvel
