#pragma once

#include <memory>

#include "ui/services.h"

class QSoundEffect;

namespace tonvel {

/// The real message box: the text alone, no icon, one OK button, the application's title as
/// caption, centred on the screen.
class QtMessageBox final : public MessageBox {
  public:
    explicit QtMessageBox(QString title) : m_title(std::move(title)) {}
    void show(const QString& text) override;

  private:
    QString m_title;
};

/// Plays the built-in clip through Qt Multimedia; with no sound server it stays silent.
class QtSoundPlayer final : public SoundPlayer {
  public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    void play() override;

  private:
    std::unique_ptr<QSoundEffect> m_effect;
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
