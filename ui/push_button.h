#pragma once

#include <QRect>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

namespace tonvel {

/// A push button of a window: its caption, its name (as tests and the window's keys find it),
/// its place, and what a click does.
QPushButton* addPushButton(QWidget* parent, const QString& caption, const char* name,
                           const QRect& geometry, std::function<void()> clicked);

}  // namespace tonvel
