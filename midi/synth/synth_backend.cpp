#include "midi/synth/synth_backend.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "midi/synth/synth_module.h"

namespace tonvel::synth {

namespace {

/// The module's entry, from the first place that has a module; nullptr (said on stderr) where
/// none loads. A loaded module stays for the run: the engine's threads live in it.
SynthModuleEntry loadModule() {
    std::string failures;
    for (const std::string& place : synthModulePlaces()) {
        std::error_code error;
        if (!std::filesystem::exists(place, error)) {
            continue;
        }
        void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread loads modules
            failures += std::string(" (") + ::dlerror() + ")";
            continue;
        }
        if (void* entry = ::dlsym(module, SYNTH_MODULE_ENTRY)) {
            return reinterpret_cast<SynthModuleEntry>(entry);
        }
        failures += " (" + place + " is not this program's synthesizer module)";
    }
    std::fprintf(stderr, "tonvel: the built-in synthesizer's module %s could not be loaded%s\n",
                 SYNTH_MODULE_FILE, failures.c_str());
    return nullptr;
}

class SynthModuleBackend final : public MidiBackend {
  public:
    explicit SynthModuleBackend(SynthConfig config) : m_config(std::move(config)) {}

    std::vector<std::string> listPorts() override { return {SYNTH_DEVICE_NAME}; }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (!m_engine && !m_tried) {
            // The module, and the engine's library with it, come in here at the first open.
            m_tried = true;
            if (const SynthModuleEntry entry = loadModule()) {
                m_engine.reset(entry(m_config));
            }
        }
        if (!m_engine) {
            result = BackendResult::NoOutput;
            return nullptr;
        }
        return m_engine->open(port, result);
    }

  private:
    SynthConfig m_config;
    bool m_tried = false;
    std::unique_ptr<MidiBackend> m_engine;
};

}  // namespace

std::vector<std::string> synthModulePlaces() {
    std::vector<std::string> places;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program sets its environment only at its start
    if (const char* named = std::getenv("TONVEL_SYNTH_MODULE"); named != nullptr && *named) {
        places.emplace_back(named);
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = program.parent_path();
        places.push_back((folder / SYNTH_MODULE_FILE).string());
        places.push_back(
            (folder / TONVEL_SYNTH_MODULE_RELATIVE_DIR / SYNTH_MODULE_FILE).lexically_normal());
    }
    return places;
}

std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& config) {
    return makeSynthBackend(config.synth);
}

std::unique_ptr<MidiBackend> makeSynthBackend(const std::map<std::string, std::string>& section) {
    return makeSynthBackend(synthConfigFromSection(section));
}

std::unique_ptr<MidiBackend> makeSynthBackend(const SynthConfig& config) {
    if (findSoundFont(config).empty()) {
        return nullptr;
    }
    SynthConfig withDefaults = config;
    withDefaults.periodChosen = config.settings.count("audio.period-size") != 0;
    for (const auto& [name, value] : lowLatencyDefaults()) {
        withDefaults.settings.emplace(name, value);
    }
    return std::make_unique<SynthModuleBackend>(std::move(withDefaults));
}

}  // namespace tonvel::synth
