#pragma once

#include <memory>

#include "ui/services.h"

namespace tonvel {

/// The real message box: the text alone, no icon, one OK button, the application's title as
/// caption, centred on the screen.
class QtMessageBox final : public MessageBox {
  public:
    explicit QtMessageBox(QString title) : m_title(std::move(title)) {}
    void show(const QString& text) override;
    int ask(const QString& text, const QStringList& answers, int escape) override;
    /// The program is ending: the box or dialog that is open closes as its OK would (a question
    /// with NO_ANSWER, a file dialog as cancelled), and any box asked for from now on is passed
    /// over the same way, so that the step that showed it goes on.
    void dismissFromNowOn();

  private:
    QString m_title;
    bool m_dismissing = false;
};

/// The system clipboard.
class QtClipboard final : public Clipboard {
  public:
    void setText(const QString& text) override;
};

/// The desktop's file dialogs.
class QtFileChooser final : public FileChooser {
  public:
    std::optional<QString> openFile(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& filter,
                                    const QString& suggestedName) override;
};

}  // namespace tonvel
