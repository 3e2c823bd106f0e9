#include "midi/synth/synth_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tonvel::synth {

namespace {

class SynthDriver final : public MidiOutDriver {
  public:
    explicit SynthDriver(SynthConfig config) : m_config(std::move(config)) {}

    ~SynthDriver() override { stopAudio(); }

    std::uint32_t deviceCount() override { return 1; }

    MidiResult productName(std::uint32_t deviceId, std::string& name) override {
        if (deviceId != 0) {
            return MMSYSERR_BADDEVICEID;
        }
        name = SYNTH_DEVICE_NAME;
        return MMSYSERR_NOERROR;
    }

    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override {
        handle = 0;
        if (deviceId != 0) {
            return MMSYSERR_BADDEVICEID;
        }
        if (m_open) {
            return MMSYSERR_ALLOCATED;
        }
        if (!m_engine) {
            m_engine = std::make_unique<GsSynth>(m_config);
        }
        if (!m_engine->ready()) {
            m_engine.reset();
            return MMSYSERR_NODRIVER;
        }
        if (!startAudio()) {
            return MMSYSERR_NODRIVER;
        }
        m_open = true;
        handle = ++m_generation;
        return MMSYSERR_NOERROR;
    }

    MidiResult close(MidiOutHandle handle) override {
        if (!isOpen(handle)) {
            return MMSYSERR_INVALHANDLE;
        }
        m_engine->allNotesOff();
        stopAudio();
        m_open = false;
        return MMSYSERR_NOERROR;
    }

    MidiResult reset(MidiOutHandle handle) override {
        if (!isOpen(handle)) {
            return MMSYSERR_INVALHANDLE;
        }
        m_engine->allNotesOff();
        return MMSYSERR_NOERROR;
    }

    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override {
        if (!isOpen(handle)) {
            return MMSYSERR_INVALHANDLE;
        }
        m_engine->shortMessage(word);
        return MMSYSERR_NOERROR;
    }

    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header,
                             std::uint32_t /*size*/) override {
        if (!isOpen(handle)) {
            return MMSYSERR_INVALHANDLE;
        }
        header.flags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header,
                           std::uint32_t /*size*/) override {
        if (!isOpen(handle)) {
            return MMSYSERR_INVALHANDLE;
        }
        if ((header.flags & MHDR_PREPARED) == 0) {
            return MIDIERR_UNPREPARED;
        }
        if (header.data == nullptr) {
            return MMSYSERR_INVALPARAM;
        }
        m_engine->systemExclusive({header.data, header.bufferLength});
        return MMSYSERR_NOERROR;
    }

  private:
    bool isOpen(MidiOutHandle handle) const {
        return m_open && handle == m_generation && handle != 0;
    }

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
    bool m_open = false;
    MidiOutHandle m_generation = 0;
};

}  // namespace

std::map<std::string, std::string> lowLatencyDefaults() {
    return {{"audio.period-size", "128"},
            {"audio.periods", "2"},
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

std::unique_ptr<MidiOutDriver> makeSynthDriver(const SynthConfig& config) {
    if (findSoundFont(config).empty()) {
        return nullptr;
    }
    // A JACK client that may start a server blocks for seconds when there is none.
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    SynthConfig withDefaults = config;
    for (const auto& [name, value] : lowLatencyDefaults()) {
        withDefaults.settings.emplace(name, value);
    }
    return std::make_unique<SynthDriver>(std::move(withDefaults));
}

}  // namespace tonvel::synth
