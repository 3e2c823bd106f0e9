#pragma once

#include <memory>

#include "app/services.h"

namespace tonvel {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TuningOptionsWindow;
class LiveTuningLink;
class MidiInputWindow;
class TemperamentWindow;
class FilePlayback;

/// Creates the windows in their order: the main window (which opens the output and loads the
/// settings), the tuning window (which sends the stored tuning), the instrument window and the
/// spare window. All stay hidden; the caller shows Form1.
class Forms {
  public:
    explicit Forms(Services& services);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    TForm1& form1() { return *m_form1; }
    TForm2& form2() { return *m_form2; }
    TForm3& form3() { return *m_form3; }
    TForm4& form4() { return *m_form4; }
    TuningOptionsWindow& tuningOptions() { return *m_tuningOptions; }
    MidiInputWindow& midiInputWindow() { return *m_midiInputWindow; }
    TemperamentWindow& temperamentWindow() { return *m_temperamentWindow; }
    FilePlayback& playback() { return *m_playback; }

  private:
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
    std::unique_ptr<TForm4> m_form4;
    std::unique_ptr<TuningOptionsWindow> m_tuningOptions;
    std::unique_ptr<LiveTuningLink> m_liveTuning;
    std::unique_ptr<MidiInputWindow> m_midiInputWindow;
    std::unique_ptr<TemperamentWindow> m_temperamentWindow;
    std::unique_ptr<FilePlayback> m_playback;
};

}  // namespace tonvel
