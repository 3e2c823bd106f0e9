#include "midi/synth/engine_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/gs/gs_data_set.h"
#include "midi/synth/gs_synth.h"

namespace tonvel::synth {

namespace {

class EngineBackend;

/// The open device: the sound output runs while it exists.
class EngineConnection final : public MidiConnection {
  public:
    explicit EngineConnection(EngineBackend& backend) : m_backend(backend) {}
    ~EngineConnection() override;
    BackendResult send(std::span<const std::uint8_t> message) override;

  private:
    EngineBackend& m_backend;
};

class EngineBackend final : public MidiBackend {
  public:
    explicit EngineBackend(SynthConfig config) : m_config(std::move(config)) {}

    ~EngineBackend() override {
        stopAudio();
        if (m_loader.joinable()) {
            m_loader.join();
        }
    }

    std::vector<std::string> listPorts() override { return {SYNTH_DEVICE_NAME}; }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (port != 0) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        // One engine, one sound output: the device opens once at a time.
        if (m_audio != nullptr) {
            result = BackendResult::Busy;
            return nullptr;
        }
        if (!m_engine) {
            auto engine = std::make_unique<GsSynth>(m_config, SoundFontLoad::Later);
            if (!engine->canLoad()) {
                result = BackendResult::NoOutput;
                return nullptr;
            }
            m_engine = std::move(engine);
        }
        if (!startAudio()) {
            result = BackendResult::NoOutput;
            return nullptr;
        }
        if (!m_loader.joinable()) {
            // The SoundFont is read while the caller goes on (a start-up waits after its first
            // message anyway); what it sends meanwhile is kept and played in order once it is in.
            m_loading = true;
            m_loader = std::thread([this] { load(); });
        }
        result = BackendResult::Done;
        return std::make_unique<EngineConnection>(*this);
    }

    void deliver(std::span<const std::uint8_t> message) {
        const std::lock_guard lock(m_mutex);
        if (m_loading) {
            m_pending.emplace_back(message.begin(), message.end());
            return;
        }
        play(message);
    }

    void closed() {
        {
            const std::lock_guard lock(m_mutex);
            if (m_loading) {
                // The notes that wait end where the close comes, as they would have.
                m_pending.emplace_back();
            } else {
                m_engine->allNotesOff();
            }
        }
        stopAudio();
    }

  private:
    bool startAudio() {
        fluid_settings_t* settings = m_engine->settings();
        if (m_config.settings.count("audio.driver") != 0) {
            return startDriver(settings);
        }
        for (const char* driver : AUDIO_DRIVERS) {
            fluid_settings_setstr(settings, "audio.driver", driver);
            if (startDriver(settings)) {
                return true;
            }
        }
        return false;
    }

    bool startDriver(fluid_settings_t* settings) {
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
            const int frames = m_config.periodChosen
                                   ? period * periods
                                   : std::max(period * periods, SOUND_SERVER_FRAMES);
            fluid_settings_setint(settings, "audio.period-size",
                                  std::clamp(frames, lowest, highest));
        }
        m_audio = new_fluid_audio_driver(settings, m_engine->engine());
        if (pulse) {
            fluid_settings_setint(settings, "audio.period-size", period);
        }
        return m_audio != nullptr;
    }

    void stopAudio() {
        if (m_audio != nullptr) {
            delete_fluid_audio_driver(m_audio);
            m_audio = nullptr;
        }
    }

    void load() {
        if (!m_engine->loadSoundFont()) {
            std::fprintf(stderr,
                         "tonvel: the SoundFont %s could not be read: the built-in synthesizer "
                         "stays silent\n",
                         m_engine->soundFont().c_str());
        }
        const std::lock_guard lock(m_mutex);
        for (const std::vector<std::uint8_t>& message : m_pending) {
            play(message);
        }
        m_pending.clear();
        m_loading = false;
    }

    /// A message, or none for the end of every note.
    void play(std::span<const std::uint8_t> message) {
        if (message.empty()) {
            m_engine->allNotesOff();
        } else if (message.front() == SYSEX_START) {
            m_engine->systemExclusive(message);
        } else {
            m_engine->shortMessage(shortMessageWord(message[0], message.size() > 1 ? message[1] : 0,
                                                    message.size() > 2 ? message[2] : 0));
        }
    }

    SynthConfig m_config;
    std::unique_ptr<GsSynth> m_engine;
    fluid_audio_driver_t* m_audio = nullptr;
    std::thread m_loader;
    std::mutex m_mutex;
    bool m_loading = false;  // the loader has not finished: messages wait in m_pending
    std::vector<std::vector<std::uint8_t>> m_pending;
};

EngineConnection::~EngineConnection() {
    m_backend.closed();
}

BackendResult EngineConnection::send(std::span<const std::uint8_t> message) {
    m_backend.deliver(message);
    return BackendResult::Done;
}

}  // namespace

std::unique_ptr<MidiBackend> makeEngineBackend(const SynthConfig& config) {
    // A JACK client that may start a server blocks for seconds when there is none.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before the engine's threads; no other reads it now
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    return std::make_unique<EngineBackend>(config);
}

}  // namespace tonvel::synth
