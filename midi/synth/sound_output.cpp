#include "midi/synth/sound_output.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tonvel::synth {

namespace {

// A timed message must be in before the engine renders the period that holds its time, from a
// thread that may wake late on a busy machine: a period of the sound output and this ahead.
constexpr std::chrono::milliseconds LEAD_MARGIN{5};

/// The threads of this process that run a PulseAudio client's connection (libpulse's threaded
/// main loop, by the name it gives them).
std::vector<pid_t> soundServerThreads() {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "threaded-ml") {
            found.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
        }
    }
    return found;
}

/// The engine's PulseAudio output renders on a real-time thread, but every block it writes,
/// and every request for the next, passes through the client's connection thread, which
/// libpulse starts at the ordinary priority: on a busy machine that thread, not the engine,
/// wakes late and the stream runs dry. The connection started since `before` gets the render
/// thread's priority, where the process may give it one.
void raiseNewSoundServerThreads(const std::vector<pid_t>& before, int priority) {
    if (priority <= 0) {
        return;
    }
    const sched_param param{.sched_priority = priority};
    for (const pid_t thread : soundServerThreads()) {
        if (std::find(before.begin(), before.end(), thread) == before.end()) {
            // Without the right to it the thread keeps its priority, as the render thread does.
            ::sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
        }
    }
}

}  // namespace

SoundOutput::~SoundOutput() {
    stop();
}

bool SoundOutput::start(fluid_settings_t* settings, fluid_synth_t* synth,
                        const SynthConfig& config) {
    if (config.settings.count("audio.driver") != 0) {
        return startDriver(settings, synth, config);
    }
    for (const char* driver : AUDIO_DRIVERS) {
        fluid_settings_setstr(settings, "audio.driver", driver);
        if (startDriver(settings, synth, config)) {
            return true;
        }
    }
    return false;
}

bool SoundOutput::startDriver(fluid_settings_t* settings, fluid_synth_t* synth,
                              const SynthConfig& config) {
    // FluidSynth's PulseAudio output asks the server for a buffer of one period, whatever
    // the number of periods: 2.9 ms at the default 128 frames, which a sound server cannot
    // keep filled, so held notes break up. It gets the whole buffer as its period instead,
    // and by default no less than a server keeps filled on a busy machine.
    const bool pulse = fluid_settings_str_equal(settings, "audio.driver", "pulseaudio") != 0;
    int period = 0;
    int periods = 0;
    fluid_settings_getint(settings, "audio.period-size", &period);
    fluid_settings_getint(settings, "audio.periods", &periods);
    if (pulse) {
        int lowest = 0;
        int highest = 0;
        fluid_settings_getint_range(settings, "audio.period-size", &lowest, &highest);
        const int frames = config.periodChosen ? period * periods
                                               : std::max(period * periods, SOUND_SERVER_FRAMES);
        fluid_settings_setint(settings, "audio.period-size", std::clamp(frames, lowest, highest));
    }
    int buffer = 0;
    fluid_settings_getint(settings, "audio.period-size", &buffer);
    if (!pulse) {
        buffer *= periods;
    }
    double rate = 0.0;
    fluid_settings_getnum(settings, "synth.sample-rate", &rate);
    m_lead = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::duration<double>(buffer / std::max(rate, 1.0))) +
             LEAD_MARGIN;
    const std::vector<pid_t> before = pulse ? soundServerThreads() : std::vector<pid_t>{};
    m_audio = new_fluid_audio_driver(settings, synth);
    if (pulse) {
        fluid_settings_setint(settings, "audio.period-size", period);
        if (m_audio != nullptr) {
            int priority = 0;
            fluid_settings_getint(settings, "audio.realtime-prio", &priority);
            raiseNewSoundServerThreads(before, priority);
        }
    }
    return m_audio != nullptr;
}

void SoundOutput::stop() {
    if (m_audio != nullptr) {
        delete_fluid_audio_driver(m_audio);
        m_audio = nullptr;
    }
}

}  // namespace tonvel::synth
