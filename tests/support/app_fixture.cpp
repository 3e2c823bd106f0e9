/*
 * Provides test doubles for the program's message box and file dialogs, plus the fixture that
 * builds the program's forms over them. Each double records every text or title it is shown. Each
 * answers from a queue the test fills beforehand, and gives no answer once its queue is empty.
 * start builds Forms from the Services assembled in the constructor, then waits until the main
 * window is exposed and active.
 */
#include "support/app_fixture.h"

#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "app/main_window.h"

namespace tonvel::test {

void RecordingBox::show(const QString& text) {
    texts << text;
    m_log.add("box " + text.toStdString());
    if (whileShown) {
        whileShown(text);
    }
    // readFor keeps the box up for a while. It runs a local event loop so that timers and other
    // events go on as they would under a modal box.
    if (readFor.count() > 0) {
        QEventLoop modal;
        QTimer::singleShot(readFor, &modal, &QEventLoop::quit);
        modal.exec();
    }
}

int RecordingBox::ask(const QString& text, const QStringList& offered, int /*escape*/) {
    texts << text;
    m_log.add("ask " + text.toStdString() + " [" + offered.join(QLatin1Char('|')).toStdString() +
              "]");
    if (whileShown) {
        whileShown(text);
    }
    if (answers.isEmpty()) {
        return NO_ANSWER;
    }
    // Each ask consumes one queued answer, even one that is not among the offered buttons, and
    // such an answer gives NO_ANSWER.
    const auto chosen = static_cast<int>(offered.indexOf(answers.takeFirst()));
    return chosen >= 0 ? chosen : NO_ANSWER;
}

std::optional<QString> RecordingFiles::openFile(const QString& title, const QString& /*filter*/) {
    asked << title;
    if (toOpen.isEmpty()) {
        return std::nullopt;
    }
    return toOpen.takeFirst();
}

std::optional<QString> RecordingFiles::saveFile(const QString& title, const QString& /*filter*/,
                                                const QString& /*suggestedName*/) {
    asked << title;
    if (toSave.isEmpty()) {
        return std::nullopt;
    }
    return toSave.takeFirst();
}

AppFixture::AppFixture() {
    // The settings, configuration and state paths all lie inside the fixture's folder.
    services = std::make_unique<Services>(Services{
        driver, inputs, waits, box, sound, clipboard, files, m_dir.filePath("tonvel").toStdString(),
        m_dir.filePath("config").toStdString(), m_dir.filePath("state").toStdString()});
}

AppFixture::~AppFixture() {
    // Forms is destroyed first, before the doubles and Services it was built on, whatever the
    // order of the members.
    forms.reset();
}

std::string AppFixture::settingsPath() const {
    return m_dir.filePath("tonvel.ini").toStdString();
}

void AppFixture::writeSettings(const std::string& text) {
    std::ofstream out(settingsPath(), std::ios::binary);
    out << text;
}

std::string AppFixture::readSettings() const {
    std::ifstream in(settingsPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void AppFixture::start() {
    forms = std::make_unique<Forms>(*services);
    forms->form1().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&forms->form1()));
    forms->form1().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&forms->form1()));
}

void AppFixture::closeMain() {
    forms->form1().close();
}

std::vector<std::string> without(const std::vector<std::string>& events,
                                 const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        // rfind starting at position 0 matches only at the start, so only events beginning with
        // prefix are left out.
        if (e.rfind(prefix, 0) != 0) {
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace tonvel::test
