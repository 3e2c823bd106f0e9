#include "tuning/live_tuning_link.h"

#include "midi/midi_port.h"
#include "settings/settings_file.h"
#include "tuning/tuning_editor.h"
#include "ui/error_report.h"

namespace tonvel {

LiveTuningLink::LiveTuningLink(const WindowContext& context, TuningEditor& editor,
                               LiveTuningDriver& live)
    : m_context(context),
      m_editor(editor),
      m_live(live),
      m_options(readLiveTuningOptions(context.settings)) {
    // The temperament moves by hand, a preset, a file or the options: the chords follow it.
    m_editor.watchTuning([this] { refresh(); });
    refresh();
    m_live.setMode(m_options.mode);
}

void LiveTuningLink::setOptions(const LiveTuningOptions& options) {
    const bool changed = options.mode != m_options.mode || options.seventh != m_options.seventh;
    m_options = options;
    if (!changed) {
        return;
    }
    writeLiveTuningOptions(m_context.settings, m_options);
    saveSettingsReporting(m_context.settings, m_context.messageBox);
    refresh();
    const MidiMessages back = m_live.setMode(m_options.mode);
    if (back.empty() || !m_context.port.isOpen()) {
        return;
    }
    // The temperament again, at once, where the chords left their tunings.
    for (const auto& message : back) {
        MidiHeader header{message.data(), static_cast<std::uint32_t>(message.size()), 0};
        if (m_live.prepareHeader(m_context.port.handle(), header, MIDI_HEADER_SIZE) ==
            MMSYSERR_NOERROR) {
            m_live.longMessage(m_context.port.handle(), header, MIDI_HEADER_SIZE);
        }
    }
}

void LiveTuningLink::refresh() {
    LiveTuningBasis basis;
    basis.temperament = m_editor.fineTuning();
    basis.referenceHertz = readTuningOptions(m_context.settings).referenceHertz;
    basis.format = readTuningFormat(m_context.settings, m_context.port.currentDeviceName());
    basis.ratios = justRatios(m_options.seventh);
    m_live.setBasis(basis);
}

}  // namespace tonvel
