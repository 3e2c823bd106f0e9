/*
 * Asks, through the message box, whether to save or discard a take not yet saved, both at close
 * and for one an earlier run left. The box returns the index of the chosen button, which is
 * matched against TakeAnswer, and each answer is passed on to the playback.
 */
#include "app/take_questions.h"

#include <QCoreApplication>

#include "player/file_playback.h"
#include "ui/qt_text.h"
#include "ui/services.h"

namespace tonvel {

namespace {

constexpr const char* UNSAVED_TAKE_TEXT =
    QT_TRANSLATE_NOOP("tonvel::TakeQuestions", "録音が保存されていません。保存しますか?");
constexpr const char* LEFT_OVER_TAKE_TEXT =
    QT_TRANSLATE_NOOP("tonvel::TakeQuestions", "前回の録音が保存されていません。保存しますか?");
constexpr const char* SAVE_ANSWER = QT_TRANSLATE_NOOP("tonvel::TakeQuestions", "保存");
constexpr const char* DISCARD_ANSWER = QT_TRANSLATE_NOOP("tonvel::TakeQuestions", "破棄");
constexpr const char* CANCEL_ANSWER = QT_TRANSLATE_NOOP("tonvel::TakeQuestions", "キャンセル");
// The values are button indices, so this order must match the order of the answer lists passed to
// ask.
enum TakeAnswer { SAVE, DISCARD, CANCEL };

QString text(const char* source) {
    return QCoreApplication::translate("tonvel::TakeQuestions", source);
}

}  // namespace

// With no take held, nothing is asked and the close goes ahead.
bool TakeQuestions::mayClose() {
    if (!m_playback.holdsTake()) {
        return true;
    }
    switch (m_box.ask(text(UNSAVED_TAKE_TEXT),
                      {text(SAVE_ANSWER), text(DISCARD_ANSWER), text(CANCEL_ANSWER)}, CANCEL)) {
        case SAVE:
            // A save dialog cancelled makes saveTake false, which keeps the program open.
            return m_playback.saveTake();
        case DISCARD:
            m_playback.discardTake();
            return true;
        case CANCEL:
            return false;
        default:
            // The program ends on a signal: the take waits in its recovery file.
            return true;
    }
}

void TakeQuestions::offerLeftOver() {
    if (!m_playback.recoverTake()) {
        return;
    }
    // Only two buttons are offered here: the left-over take must be either saved or discarded.
    switch (m_box.ask(text(LEFT_OVER_TAKE_TEXT), {text(SAVE_ANSWER), text(DISCARD_ANSWER)},
                      MessageBox::NO_ANSWER)) {
        case SAVE:
            // The save's result is not checked, since a take left unsaved stays held and the close
            // asks again.
            m_playback.saveTake();
            break;
        case DISCARD:
            m_playback.discardTake();
            break;
        default:
            break;
    }
}

}  // namespace tonvel
