#include "ui/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "ui/ui_font.h"

namespace tonvel {

void QtMessageBox::show(const QString& text) {
    if (m_dismissing) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_title, text, QMessageBox::Ok);
    box.setFont(uiFont());
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

void QtMessageBox::dismissFromNowOn() {
    m_dismissing = true;
    // A box's one button is also its escape: closing it is pressing OK.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->close();
    }
}

void QtClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

std::optional<QString> QtFileChooser::openFile(const QString& title, const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), title, {}, filter);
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
