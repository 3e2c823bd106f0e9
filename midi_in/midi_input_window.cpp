/*
 * Shows the inputs the chooser reports in a combo box, with "none" first, plus refresh and close
 * buttons. relist rebuilds the box from the chooser each time the window is shown, on refresh, and
 * after a failed choice. Picking an entry asks the chooser to switch; on success, the input now in
 * use is stored in the settings and saved.
 */
#include "midi_in/midi_input_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "settings/settings_file.h"
#include "ui/dialog_keys.h"
#include "ui/error_report.h"
#include "ui/keep_on_screen.h"
#include "ui/push_button.h"
#include "ui/ui_font.h"

namespace tonvel {

namespace {
// Translated when the list is made, in the language the windows speak then.
constexpr const char* NO_INPUT = QT_TRANSLATE_NOOP("tonvel::MidiInputWindow", "なし");
}  // namespace

MidiInputWindow::MidiInputWindow(const WindowContext& context, MidiInputChooser& chooser,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_chooser(chooser) {
    setObjectName(QStringLiteral("MidiInput"));
    setWindowTitle(tr("MIDI 入力"));
    setFont(uiFont());
    resize(368, 96);

    auto* label = new QLabel(tr("入力ポート"), this);
    label->setGeometry(12, 16, 80, 20);
    m_inputBox = new QComboBox(this);
    m_inputBox->setObjectName(QStringLiteral("InputBox"));
    m_inputBox->setGeometry(96, 14, 260, 22);
    connect(m_inputBox, &QComboBox::activated, this, [this](int index) { inputChange(index); });

    addPushButton(this, tr("更新"), "RefreshButton", {188, 60, 80, 25}, [this] { relist(); });
    addPushButton(this, tr("閉じる"), "CloseButton", {276, 60, 80, 25}, [this] { hide(); });
    takeDialogKeys(*this);
    keepOnScreen(*this);
}

void MidiInputWindow::showEvent(QShowEvent* event) {
    relist();
    QWidget::showEvent(event);
}

// Entry 0 is "none", so name i sits at box index i + 1: with inputs A and B and B in use, index 2
// is selected.
void MidiInputWindow::relist() {
    m_names = m_chooser.listInputs();
    const std::string current = m_chooser.currentInput();
    // The input in use stays in the list while it is open, even if a listing missed it.
    if (!current.empty() && std::find(m_names.begin(), m_names.end(), current) == m_names.end()) {
        m_names.push_back(current);
    }
    m_inputBox->clear();
    m_inputBox->addItem(tr(NO_INPUT));
    int selected = 0;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        m_inputBox->addItem(QString::fromStdString(m_names[i]));
        if (m_names[i] == current) {
            selected = static_cast<int>(i) + 1;
        }
    }
    m_inputBox->setCurrentIndex(selected);
}

void MidiInputWindow::inputChange(int index) {
    // The reverse of relist's mapping; index 0 gives the empty name, which means no input.
    const std::string name = index > 0 ? m_names[static_cast<std::size_t>(index - 1)] : "";
    // Picking what is already in use does nothing, so the input is neither reopened nor written to
    // the settings again.
    if (name == m_chooser.currentInput()) {
        return;
    }
    if (!m_chooser.chooseInput(name)) {
        m_context.messageBox.show(
            tr("MIDI 入力 %1 を開けません").arg(QString::fromStdString(name)));
        // After a failure the chooser has no input in use, and relisting shows that instead of the
        // failed pick.
        relist();
        return;
    }
    // What the chooser reports as in use is stored, not the name that was picked.
    m_context.settings.writeString(MIDI_IN_SECTION, MIDI_IN_PORT_KEY, m_chooser.currentInput());
    saveSettingsReporting(m_context.settings, m_context.messageBox);
}

}  // namespace tonvel
