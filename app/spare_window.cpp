/*
 * Builds the spare window as a separate top-level widget with a single plain-text memo, at a fixed
 * size and position.
 */
#include "app/spare_window.h"

#include <QPlainTextEdit>

#include "ui/ui_font.h"

namespace tonvel {

TForm4::TForm4(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Form4"));
    setFont(uiFont());
    resize(432, 290);
    m_memo1 = new QPlainTextEdit(this);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setGeometry(48, 56, 145, 97);
}

}  // namespace tonvel
