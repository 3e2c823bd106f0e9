#include "midi/synth/synth_backend.h"

#include <algorithm>
#include <cstdlib>

#include "midi/gs/gs_data_set.h"

namespace tonvel::synth {

namespace {

class SynthBackend;

/// The open device: the sound output runs while it exists.
class SynthConnection final : public MidiConnection {
  public:
    explicit SynthConnection(SynthBackend& backend) : m_backend(backend) {}
    ~SynthConnection() override;
    MidiResult send(std::span<const std::uint8_t> message) override;

  private:
    SynthBackend& m_backend;
};

class SynthBackend final : public MidiBackend {
  public:
    explicit SynthBackend(SynthConfig config) : m_config(std::move(config)) {}

    ~SynthBackend() override { stopAudio(); }

    std::vector<std::string> listPorts() override { return {SYNTH_DEVICE_NAME}; }

    std::unique_ptr<MidiConnection> open(std::size_t port, MidiResult& result) override {
        if (port != 0) {
            result = MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        // One engine, one sound output: the device opens once at a time.
        if (m_audio != nullptr) {
            result = MMSYSERR_ALLOCATED;
            return nullptr;
        }
        if (!m_engine) {
            m_engine = std::make_unique<GsSynth>(m_config);
        }
        if (!m_engine->ready()) {
            m_engine.reset();
            result = MMSYSERR_NODRIVER;
            return nullptr;
        }
        if (!startAudio()) {
            result = MMSYSERR_NODRIVER;
            return nullptr;
        }
        result = MMSYSERR_NOERROR;
        return std::make_unique<SynthConnection>(*this);
    }

    GsSynth& engine() { return *m_engine; }

    void closed() {
        m_engine->allNotesOff();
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
        // keep filled, so held notes break up. It gets the whole buffer as its period instead.
        const bool pulse = fluid_settings_str_equal(settings, "audio.driver", "pulseaudio") != 0;
        int period = 0;
        int periods = 0;
        fluid_settings_getint(settings, "audio.period-size", &period);
        fluid_settings_getint(settings, "audio.periods", &periods);
        if (pulse) {
            int lowest = 0;
            int highest = 0;
            fluid_settings_getint_range(settings, "audio.period-size", &lowest, &highest);
            fluid_settings_setint(settings, "audio.period-size",
                                  std::clamp(period * periods, lowest, highest));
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

    SynthConfig m_config;
    std::unique_ptr<GsSynth> m_engine;
    fluid_audio_driver_t* m_audio = nullptr;
};

SynthConnection::~SynthConnection() {
    m_backend.closed();
}

MidiResult SynthConnection::send(std::span<const std::uint8_t> message) {
    if (message.front() == SYSEX_START) {
        m_backend.engine().systemExclusive(message);
    } else {
        m_backend.engine().shortMessage(shortMessageWord(
            message[0], message.size() > 1 ? message[1] : 0, message.size() > 2 ? message[2] : 0));
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

std::map<std::string, std::string> lowLatencyDefaults() {
    // Samples load as programs are chosen, not the whole SoundFont at once: a General MIDI
    // SoundFont holds some 140 MB of them, of which a player uses a few.
    return {{"audio.period-size", "128"},
            {"audio.periods", "2"},
            {"synth.dynamic-sample-loading", "1"},
            {"audio.jack.autoconnect", "1"},
            {"synth.sample-rate", "44100"}};
}

SynthConfig synthConfigFromSection(const std::map<std::string, std::string>& section) {
    SynthConfig config;
    for (const auto& [key, value] : section) {
        if (key == "soundfont") {
            config.soundFont = value;
        } else {
            config.settings[key] = value;
        }
    }
    return config;
}

std::unique_ptr<MidiBackend> makeSynthBackend(const std::map<std::string, std::string>& section) {
    return makeSynthBackend(synthConfigFromSection(section));
}

std::unique_ptr<MidiBackend> makeSynthBackend(const SynthConfig& config) {
    if (findSoundFont(config).empty()) {
        return nullptr;
    }
    // A JACK client that may start a server blocks for seconds when there is none.
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    SynthConfig withDefaults = config;
    for (const auto& [name, value] : lowLatencyDefaults()) {
        withDefaults.settings.emplace(name, value);
    }
    return std::make_unique<SynthBackend>(std::move(withDefaults));
}

}  // namespace tonvel::synth
