#pragma once

#include <QWidget>

#include "tuning/live_tuning.h"
#include "tuning/temperament_picture.h"
#include "tuning/tuning_options.h"
#include "ui/services.h"

class QComboBox;
class QSpinBox;
class QTimer;

namespace tonvel {

class TuningEditor;

/// 音律の図: the circle of fifths and the thirds of the tuning in the tuning window's scroll
/// bars, on the stored root and reference, following the bars as they move (before they are
/// applied); another temperament (a preset on the same root, or a .scl) to compare; PNG and SVG
/// export.
class TemperamentWindow : public QWidget {
    Q_OBJECT
  public:
    TemperamentWindow(const WindowContext& context, TuningEditor& editor, FileChooser& files,
                      QWidget* parent = nullptr);

    /// What the picture shows now.
    const TemperamentPictureContent& content() const { return m_content; }
    /// While chords are tuned pure as they are played, the picture follows the tuning in force
    /// and shows the sounding chord.
    void setLiveTuning(const LiveTuningDriver* live);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void followLiveTuning();
    void compareChange(int index);
    void exportPicture(bool svg);

    WindowContext m_context;
    TuningEditor& m_editor;
    FileChooser& m_files;
    TemperamentPictureContent m_content;
    /// The compared temperament's cents, when it is a file's.
    std::optional<FineTuning> m_comparedFile;
    QString m_comparedFileName;
    QWidget* m_canvas = nullptr;
    QComboBox* m_compareBox = nullptr;
    QSpinBox* m_octaveBox = nullptr;
    const LiveTuningDriver* m_live = nullptr;
    QTimer* m_liveTimer = nullptr;
    // What the picture last showed of the live tuning.
    FineTuning m_liveTuning{};
    std::vector<int> m_liveNotes;
};

}  // namespace tonvel
