/*
 * Builds the program's windows, links them, and tears them down in an order that keeps every link
 * valid. The constructor creates the main window first, whose window context the later windows
 * share, then the three other forms. It adds the tuning-options, temperament and MIDI-input
 * windows to the main window's menu and gives file playback callbacks into the tuning and
 * instrument windows. The destructor first replaces or clears the main window's links to objects
 * that die before it, then releases the rest in reverse.
 */
#include "app/forms.h"

#include <QCoreApplication>

#include "app/main_window.h"
#include "app/spare_window.h"
#include "instrument/instrument_window.h"
#include "keyboard/piano_keyboard.h"
#include "midi_in/midi_input_window.h"
#include "player/file_playback.h"
#include "tuning/live_tuning_link.h"
#include "tuning/temperament_window.h"
#include "tuning/tuning_options_window.h"
#include "tuning/tuning_window.h"

namespace tonvel {

Forms::Forms(Services& services) {
    m_form1 = std::make_unique<TForm1>(services);
    m_form2 = std::make_unique<TForm2>(m_form1->windowContext());
    m_form3 = std::make_unique<TForm3>(m_form1->windowContext());
    m_form4 = std::make_unique<TForm4>();

    m_form1->setMenuWindows(m_form2.get(), m_form3.get());
    TForm3* instrument = m_form3.get();
    // The lambda holds a raw pointer to the instrument window, so the destructor swaps in a fixed
    // source before that window is released.
    m_form1->player().setVelocitySource([instrument] { return instrument->NoteVelocity(); });
    m_form2->setMemo(m_form4->Memo1());

    m_tuningOptions =
        std::make_unique<TuningOptionsWindow>(m_form1->windowContext(), *m_form2, services.files);
    m_form1->addMenuWindow(QCoreApplication::translate("tonvel::TForm1", "調律の詳細..."),
                           QStringLiteral("N4"), m_tuningOptions.get());
    m_temperamentWindow =
        std::make_unique<TemperamentWindow>(m_form1->windowContext(), *m_form2, services.files);
    m_form1->addMenuWindow(QCoreApplication::translate("tonvel::TForm1", "音律の図..."),
                           QStringLiteral("N6"), m_temperamentWindow.get());
    m_tuningOptions->setPictureWindow(m_temperamentWindow.get());
    m_liveTuning =
        std::make_unique<LiveTuningLink>(m_form1->windowContext(), *m_form2, m_form1->liveTuning());
    m_tuningOptions->setLiveTuning(m_liveTuning.get());
    m_temperamentWindow->setLiveTuning(&m_form1->liveTuning());
    m_midiInputWindow =
        std::make_unique<MidiInputWindow>(m_form1->windowContext(), m_form1->midiInput());
    m_form1->addMenuWindow(QCoreApplication::translate("tonvel::TForm1", "MIDI 入力..."),
                           QStringLiteral("N5"), m_midiInputWindow.get());
    TForm2* tuning = m_form2.get();
    // Both callbacks hold raw pointers to windows that the destructor releases only after the
    // playback.
    m_playback = std::make_unique<FilePlayback>(
        m_form1->windowContext(), m_form1->liveTuning(), m_form1->tap(), m_form1->keyboard(),
        services.files, m_form1->partsInPlay(),
        [tuning](ChannelMask channels) { return tuning->messagesForParts(channels); },
        [instrument] { return instrument->effectMessages(); }, services.stateDir);
    m_form1->setFilePlayback(m_playback.get());
    // Played notes come in once the start-up's messages are out.
    m_form1->openStoredMidiInput();
}

Forms::~Forms() {
    // The main window outlives the instrument window and the playback, so its velocity source and
    // playback link are replaced before either goes.
    m_form1->player().setVelocitySource([] { return 100; });
    m_form1->setFilePlayback(nullptr);
    m_playback.reset();
    m_midiInputWindow.reset();
    m_temperamentWindow.reset();
    m_tuningOptions.reset();
    m_form4.reset();
    m_form3.reset();
    m_form2.reset();
    m_liveTuning.reset();  // after the tuning window, which calls it as its values move
    m_form1.reset();
}

}  // namespace tonvel
