#pragma once

#include "tuning/live_tuning.h"
#include "ui/services.h"

namespace tonvel {

class TuningEditor;

/// Keeps the live tuning of chords on what the windows hold: the tuning window's temperament,
/// the options' reference and minor seventh, the form the device in use takes, and the mode the
/// settings keep.
class LiveTuningLink {
  public:
    LiveTuningLink(const WindowContext& context, TuningEditor& editor, LiveTuningDriver& live);

    LiveTuningOptions options() const { return m_options; }
    /// Keeps the options and tunes by them from the next note on. Back to the fixed mode, the
    /// channels that played take the temperament again at once.
    void setOptions(const LiveTuningOptions& options);
    /// Takes the temperament, the reference and the form as they stand now.
    void refresh();

  private:
    WindowContext m_context;
    TuningEditor& m_editor;
    LiveTuningDriver& m_live;
    LiveTuningOptions m_options;
};

}  // namespace tonvel
