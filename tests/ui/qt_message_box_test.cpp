// The real message box's question: its buttons in order, the first the default, the answer
// clicked, the escape, and a box put away at the program's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "ui/qt_services.h"

namespace tonvel {
namespace {

// The answers in the order ask() receives them; index 2 is the escape answer in the first test.
const QStringList ANSWERS{"保存", "破棄", "キャンセル"};

/// Runs `act` on the question box once it is open, while ask() waits for it.
int askAndThen(QtMessageBox& box, int escape, const std::function<void(QMessageBox&)>& act) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            open != nullptr && open->isVisible()) {
            poll.stop();
            act(*open);
        }
    });
    poll.start();
    return box.ask(QStringLiteral("録音が保存されていません。保存しますか?"), ANSWERS, escape);
}

TEST(QuestionBox, ShowsItsAnswersInOrderAndGivesTheOneChosen) {
    QtMessageBox box(QStringLiteral("tonvel"));
    for (int chosen = 0; chosen < ANSWERS.size(); ++chosen) {
        SCOPED_TRACE(chosen);
        const int answer = askAndThen(box, 2, [&](QMessageBox& open) {
            EXPECT_EQ(open.windowTitle(), QStringLiteral("tonvel"));
            EXPECT_EQ(open.text(), QStringLiteral("録音が保存されていません。保存しますか?"));
            // Left to right as given.
            QList<QAbstractButton*> buttons = open.buttons();
            // Buttons are sorted by screen x so that the comparison checks the order as laid out.
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
            });
            QStringList shown;
            for (QAbstractButton* button : buttons) {
                shown << button->text();
            }
            EXPECT_EQ(shown, ANSWERS);
            EXPECT_EQ(open.defaultButton()->text(), ANSWERS.front());
            for (QAbstractButton* button : open.buttons()) {
                if (button->text() == ANSWERS[chosen]) {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
        });
        // Clicking the answer at index chosen must return that same index.
        EXPECT_EQ(answer, chosen);
    }
    EXPECT_EQ(askAndThen(box, 2, [](QMessageBox& open) { QTest::keyClick(&open, Qt::Key_Escape); }),
              2)
        << "Esc is the escape answer";
}

TEST(QuestionBox, PutAwayAtTheProgramsEndItHasNoAnswerAndNoneIsAskedAfter) {
    QtMessageBox box(QStringLiteral("tonvel"));
    // Calling dismissFromNowOn while the box is open ends the question with NO_ANSWER.
    EXPECT_EQ(askAndThen(box, MessageBox::NO_ANSWER, [&](QMessageBox&) { box.dismissFromNowOn(); }),
              MessageBox::NO_ANSWER);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Nothing answers this question, so the call returns only if no box waits for an answer.
    EXPECT_EQ(box.ask(QStringLiteral("前回の録音が保存されていません。保存しますか?"),
                      {QStringLiteral("保存"), QStringLiteral("破棄")}, MessageBox::NO_ANSWER),
              MessageBox::NO_ANSWER);
}

}  // namespace
}  // namespace tonvel
