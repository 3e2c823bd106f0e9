// A Qt Widgets window that takes the keyboard and the mouse and does nothing with them: what any
// Qt Widgets program pays for a key or a click before its own code runs, and for its start.
// tools/peer-compare runs it beside Tonvel and VMPK in the same harness, as the floor of their
// figures.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[]) {
    const QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty Qt window"));
    window.setFocusPolicy(Qt::StrongFocus);
    // Tonvel's main window's size, so that the harness's click points fall inside it.
    window.resize(793, 197);
    // A line of text, so that the harness sees the first paint as it sees Tonvel's.
    const QLabel text(QStringLiteral("Empty Qt window"), &window);
    window.show();
    return QApplication::exec();
}
