// The CPU cost of one note (press and release) through the real main window on the offscreen
// platform: from the Qt event, through the window's routing and the key machine, to the driver
// call and the repaint of the key. Run: build/bench/bench_note_cost
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "app/forms.h"
#include "app/main_window.h"
#include "keyboard/piano_keyboard.h"
#include "midi/backend.h"
#include "midi/midi_out_driver.h"
#include "midi/waits.h"

Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key,
                                    Qt::KeyboardModifiers modifiers, const QString& text,
                                    bool autorepeat, ushort count);

namespace {

using namespace tonvel;

/// One device that counts what reaches it.
class CountingDriver final : public MidiOutDriver {
  public:
    std::uint32_t deviceCount() override { return 1; }
    MidiResult productName(std::uint32_t, std::string& name) override {
        name = "bench";
        return MMSYSERR_NOERROR;
    }
    MidiResult open(MidiOutHandle& handle, std::uint32_t) override {
        handle = 1;
        return MMSYSERR_NOERROR;
    }
    MidiResult close(MidiOutHandle) override { return MMSYSERR_NOERROR; }
    MidiResult reset(MidiOutHandle) override { return MMSYSERR_NOERROR; }
    MidiResult shortMessage(MidiOutHandle, std::uint32_t word) override {
        benchmark::DoNotOptimize(word);
        ++shortMessages;
        return MMSYSERR_NOERROR;
    }
    MidiResult prepareHeader(MidiOutHandle, MidiHeader&, std::uint32_t) override {
        return MMSYSERR_NOERROR;
    }
    MidiResult longMessage(MidiOutHandle, MidiHeader&, std::uint32_t) override {
        return MMSYSERR_NOERROR;
    }
    long shortMessages = 0;
};

class NoWaits final : public Waits {
  public:
    void wait(std::chrono::milliseconds) override {}
};

class SilentBox final : public MessageBox {
  public:
    void show(const QString&) override {}
    int ask(const QString&, const QStringList&, int) override { return NO_ANSWER; }
};
class NoSound final : public SoundPlayer {
  public:
    void play() override {}
};
class NoClipboard final : public Clipboard {
  public:
    void setText(const QString&) override {}
};
class NoInputs final : public MidiInputPorts {
  public:
    std::vector<std::string> listInputs() override { return {}; }
    std::unique_ptr<MidiInputConnection> openInput(std::size_t, MidiInputSink&) override {
        return nullptr;
    }
};
class NoFiles final : public FileChooser {
  public:
    std::optional<QString> openFile(const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return {};
    }
};

struct Program {
    QTemporaryDir dir;
    CountingDriver driver;
    NoWaits waits;
    SilentBox box;
    NoSound sound;
    NoClipboard clipboard;
    NoFiles files;
    NoInputs inputs;
    Services services{driver,
                      inputs,
                      waits,
                      box,
                      sound,
                      clipboard,
                      files,
                      dir.filePath("tonvel").toStdString(),
                      dir.filePath("cfg").toStdString(),
                      dir.filePath("state").toStdString()};
    Forms forms{services};
    QWindow* window = nullptr;

    Program() {
        forms.form1().show();
        if (!QTest::qWaitForWindowExposed(&forms.form1())) {
            std::fputs("the main window did not appear\n", stderr);
            std::exit(1);
        }
        window = forms.form1().windowHandle();
    }
};

Program* program = nullptr;

void BM_MouseNote(benchmark::State& state) {
    TForm1& main = program->forms.form1();
    const QPoint key = main.keyboard().mapTo(&main, PianoKeyboard::shapeRect(19).center());
    const long before = program->driver.shortMessages;
    for (auto _ : state) {
        QTest::mousePress(program->window, Qt::LeftButton, {}, key);
        QTest::mouseRelease(program->window, Qt::LeftButton, {}, key);
    }
    state.counters["messages/note"] =
        benchmark::Counter(static_cast<double>(program->driver.shortMessages - before) /
                           static_cast<double>(state.iterations()));
}

void BM_KeyNote(benchmark::State& state) {
    const long before = program->driver.shortMessages;
    for (auto _ : state) {
        qt_handleKeyEvent(program->window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                          QStringLiteral("a"), false, 1);
        QCoreApplication::processEvents();
        qt_handleKeyEvent(program->window, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                          QStringLiteral("a"), false, 1);
        // As for the mouse: the repaint of the key is part of the note's cost.
        QCoreApplication::processEvents();
    }
    state.counters["messages/note"] =
        benchmark::Counter(static_cast<double>(program->driver.shortMessages - before) /
                           static_cast<double>(state.iterations()));
}

BENCHMARK(BM_MouseNote)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyNote)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Program instance;
    program = &instance;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program = nullptr;
    return 0;
}
