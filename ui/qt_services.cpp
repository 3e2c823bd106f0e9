/*
 * Puts Qt dialogs behind the window services: message boxes centred on the primary screen in the
 * interface font, a clipboard setter, and file choosers that give nothing on cancel. Once
 * dismissFromNowOn() has been called, every later box or question returns at once without showing.
 */
#include "ui/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "ui/ui_font.h"

namespace tonvel {

namespace {

// The size is fixed first so that the frame's centre is the box's real centre when it is moved;
// exec() then blocks until the box is closed.
void showCentred(QMessageBox& box) {
    box.setFont(uiFont());
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

}  // namespace

void QtMessageBox::show(const QString& text) {
    if (m_dismissing) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok);
    // The empty icon clears any icon the style puts on the OK button.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    showCentred(box);
}

int QtMessageBox::ask(const QString& text, const QStringList& answers, int escape) {
    if (m_dismissing || answers.isEmpty()) {
        return NO_ANSWER;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::NoButton);
    std::vector<QAbstractButton*> buttons;
    for (const QString& answer : answers) {
        buttons.push_back(box.addButton(answer, QMessageBox::ActionRole));
    }
    // The first answer is the default that Return picks; an escape index outside the list sets no
    // escape button.
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    if (escape >= 0 && escape < answers.size()) {
        box.setEscapeButton(buttons[static_cast<std::size_t>(escape)]);
    }
    showCentred(box);
    // A box closed by none of the buttons, as dismissFromNowOn() closes it, finds no match and
    // gives NO_ANSWER.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? NO_ANSWER : static_cast<int>(chosen - buttons.begin());
}

void QtMessageBox::dismissFromNowOn() {
    m_dismissing = true;
    // Put away without an answer: a box's OK is as good as none, a question gets NO_ANSWER and
    // a file dialog is cancelled.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->done(QDialog::Rejected);
    }
}

void QtClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

std::optional<QString> QtFileChooser::openFile(const QString& title, const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), title, {}, filter);
    // The dialog reports a cancel as an empty path.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> QtFileChooser::saveFile(const QString& title, const QString& filter,
                                               const QString& suggestedName) {
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggestedName, filter);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace tonvel
