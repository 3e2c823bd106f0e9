#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/forms.h"
#include "app/services.h"
#include "support/recording_driver.h"

namespace tonvel::test {

/// Records each box's text in the event log as "box <text>" and closes it at once, or after
/// `readFor` with the event loop running meanwhile, as a modal box runs it while a user reads.
/// A question is logged as "ask <text> [<answer>|<answer>...]" and answered from `answers`, set
/// beforehand, in order (the answer's own text); none left is NO_ANSWER, as at a quit signal.
class RecordingBox final : public MessageBox {
  public:
    explicit RecordingBox(EventLog& log) : m_log(log) {}
    void show(const QString& text) override;
    int ask(const QString& text, const QStringList& answers, int escape) override;
    QStringList texts;
    std::chrono::milliseconds readFor{0};
    QStringList answers;
    /// Runs while a box is open, with its text: what comes while a user reads it.
    std::function<void(const QString&)> whileShown;

  private:
    EventLog& m_log;
};

class RecordingSound final : public SoundPlayer {
  public:
    void play() override { ++plays; }
    int plays = 0;
};

class RecordingClipboard final : public Clipboard {
  public:
    void setText(const QString& text) override { this->text = text; }
    QString text;
};

/// Answers the file questions from lists set beforehand, in order; an empty list is a cancel.
class RecordingFiles final : public FileChooser {
  public:
    std::optional<QString> openFile(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& filter,
                                    const QString& suggestedName) override;
    QStringList toOpen;
    QStringList toSave;
    QStringList asked;
};

/// The real windows on the offscreen platform, built on recording services, with the executable
/// "placed" in a temporary folder so that its settings file lives there too.
class AppFixture : public ::testing::Test {
  protected:
    AppFixture();
    ~AppFixture() override;

    /// Writes the settings file before start().
    void writeSettings(const std::string& text);
    std::string readSettings() const;
    std::string settingsPath() const;
    /// Creates the four windows in their order and shows the main window.
    void start();
    /// Closes the main window as a user would.
    void closeMain();

    template <typename T>
    T* find(QWidget* window, const QString& name) const;

    QTemporaryDir m_dir;
    EventLog log;
    RecordingDriver driver{log};
    RecordingInputs inputs;
    RecordingWaits waits{log};
    RecordingBox box{log};
    RecordingSound sound;
    RecordingClipboard clipboard;
    RecordingFiles files;
    std::unique_ptr<Services> services;
    std::unique_ptr<Forms> forms;
};

template <typename T>
T* AppFixture::find(QWidget* window, const QString& name) const {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no control " << name.toStdString();
    return found;
}

/// The events of the log with those of a kind left out.
std::vector<std::string> without(const std::vector<std::string>& events, const std::string& prefix);

}  // namespace tonvel::test
