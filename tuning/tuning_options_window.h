#pragma once

#include <QWidget>

#include "tuning/scala.h"
#include "tuning/tuning_options.h"
#include "ui/services.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace tonvel {

class LiveTuningLink;
class TuningEditor;

/// The tuning options: the root the presets start from, the reference pitch, the form the
/// device in use takes, Scala and .syx files, and whether chords are tuned pure as they are
/// played. Each change is kept in the settings at once
/// and goes out with the next tuning the tuning window sends.
class TuningOptionsWindow : public QWidget {
    Q_OBJECT
  public:
    TuningOptionsWindow(const WindowContext& context, TuningEditor& editor, FileChooser& files,
                        QWidget* parent = nullptr);

    /// The window the "音律の図..." button shows.
    void setPictureWindow(QWidget* picture) { m_picture = picture; }
    /// The live tuning of chords whose mode and minor seventh the window chooses.
    void setLiveTuning(LiveTuningLink* link) { m_liveTuning = link; }

    /// Shows the window with these files in its Scala rows and loads them as "読み込み" does:
    /// into the tuning window's scroll bars, nothing sent until they are applied. For a file
    /// that Tonvel is started with, or handed by a later start.
    void openScala(const QString& scl, const QString& kbm);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildControls();
    void showOptions();
    void showDevice();
    void rootChange(int root);
    void referenceChange(double hertz);
    void formatChange(int index);
    void liveTuningChange();
    void browse(QLineEdit* edit, const QString& title, const QString& filter);
    void loadScala();
    void saveScala();
    void saveSyx();
    void storeOptions();
    bool fileIsPlaying() const;
    bool writeFile(const QString& path, const std::string& contents);
    QString scalaErrorText(const ScalaError& error, const QString& scl, const QString& kbm) const;

    WindowContext m_context;
    TuningEditor& m_editor;
    FileChooser& m_files;
    TuningOptions m_options;
    QComboBox* m_rootBox = nullptr;
    QDoubleSpinBox* m_referenceBox = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLineEdit* m_sclEdit = nullptr;
    QLineEdit* m_kbmEdit = nullptr;
    bool m_showing = false;
    QWidget* m_picture = nullptr;
    LiveTuningLink* m_liveTuning = nullptr;
    QComboBox* m_modeBox = nullptr;
    QComboBox* m_seventhBox = nullptr;
};

}  // namespace tonvel
