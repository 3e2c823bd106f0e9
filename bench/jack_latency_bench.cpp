// From the X server's key event to the MIDI event's arrival at a JACK port: the real program on
// Xvfb, playing into a JACK server on the dummy driver, a key pressed and released through XTest
// 1,000 times. Prints p50 and p99 of note-on and note-off beside the JACK period length.
// Run: build/bench/bench_jack_latency [notes] [period-frames] [ms-between-events]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "jack_bench_support.h"

using namespace tonvel;
using namespace tonvel::test;
using namespace std::chrono_literals;

using bench::percentile;

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int period = argc > 2 ? std::atoi(argv[2]) : 128;
    const int gap = argc > 3 ? std::atoi(argv[3]) : 5;
    E2ESession session;
    if (!bench::startServices(session, period, "bench_jack_latency")) {
        return 1;
    }
    MidiReceiver receiver("latency");
    const int position = bench::jackDevicePosition("latency:in");
    session.writeSettings("[synth]\r\nsoundfont=/nonexistent.sf2\r\n[dev]\r\ndev_num=" +
                          std::to_string(position) + "\r\ngakki=latency:in\r\n");
    if (position < 0 || !session.startProgram()) {
        std::fprintf(stderr, "bench_jack_latency: the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms);

    Display* x = XOpenDisplay(session.display().c_str());
    const KeyCode a = XKeysymToKeycode(x, XK_a);
    std::vector<double> on;
    std::vector<double> off;
    for (int i = 0; i < notes; ++i) {
        for (bool press : {true, false}) {
            // The message this event must bring: the note-on, or the first of the two note-offs.
            const std::string expected = press ? "90 3C 64" : "80 3C 7F";
            receiver.clear();
            XTestFakeKeyEvent(x, a, press ? True : False, CurrentTime);
            XFlush(x);
            const jack_time_t sent = jack_get_time();
            // Poll gently: a busy loop would starve the JACK threads on a small machine.
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            std::optional<jack_time_t> arrival;
            while (!arrival) {
                const auto received = receiver.timedMessages();
                for (std::size_t m = 0; m < received.size(); ++m) {
                    if (received[m].first == expected) {
                        arrival = received[m].second;
                        break;
                    }
                }
                if (!arrival && std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "bench_jack_latency: no %s after the %s of note %d\n",
                                 expected.c_str(), press ? "press" : "release", i);
                    return 1;
                }
                std::this_thread::sleep_for(100us);
            }
            (press ? on : off).push_back(static_cast<double>(*arrival - sent) / 1000.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        }
    }
    XCloseDisplay(x);
    session.closeMainWindow();

    const double periodMs = 1000.0 * period / session.jack().sampleRate();
    std::printf("JACK period: %d frames at %d Hz = %.2f ms\n", period, session.jack().sampleRate(),
                periodMs);
    std::printf("key press to note-on   over %zu notes: p50 %.2f ms, p99 %.2f ms\n", on.size(),
                percentile(on, 0.50), percentile(on, 0.99));
    std::printf("key release to note-off over %zu notes: p50 %.2f ms, p99 %.2f ms\n", off.size(),
                percentile(off, 0.50), percentile(off, 0.99));
    return 0;
}
