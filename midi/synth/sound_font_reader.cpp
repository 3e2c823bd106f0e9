#include "midi/synth/sound_font_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "midi/synth/mapped_file.h"
#include "midi/synth/sound_font_tables.h"

namespace tonvel::synth {

namespace {

constexpr int MOST_VOICE_MODULATORS = 64;  // what the engine keeps of one zone's and its global's

int engineSourceFlags(std::uint16_t source) {
    int flags = (source & 0x80) != 0 ? FLUID_MOD_CC : FLUID_MOD_GC;
    flags |= (source & 0x100) != 0 ? FLUID_MOD_NEGATIVE : FLUID_MOD_POSITIVE;
    flags |= (source & 0x200) != 0 ? FLUID_MOD_BIPOLAR : FLUID_MOD_UNIPOLAR;
    static constexpr std::array<int, 4> CURVES{FLUID_MOD_LINEAR, FLUID_MOD_CONCAVE,
                                               FLUID_MOD_CONVEX, FLUID_MOD_SWITCH};
    return flags | CURVES[static_cast<std::size_t>(source >> 10) & 3u];
}

/// A modulator of the file as the engine's own reader makes it.
fluid_mod_t* engineModulator(const ZoneModulator& record) {
    fluid_mod_t* mod = new_fluid_mod();
    if (mod == nullptr) {
        return nullptr;
    }
    fluid_mod_set_source1(mod, record.source & 127, engineSourceFlags(record.source));
    int secondFlags = engineSourceFlags(record.amountSource);
    if ((record.amountSource & 0xFF) == 0) {
        secondFlags &= ~FLUID_MOD_BIPOLAR;  // "no controller" is a constant 1
    }
    fluid_mod_set_source2(mod, record.amountSource & 127, secondFlags);
    fluid_mod_set_dest(mod, record.destination);
    fluid_mod_set_amount(mod, record.amount);
    return mod;
}

}  // namespace

struct SoundFontReader::Font {
    /// What the engine's handle of a preset points to.
    struct PresetData {
        Font* font;
        int index;
        const ZoneGroup& group() const {
            return font->tables.presets[static_cast<std::size_t>(index)];
        }
    };

    SoundFontReader* reader = nullptr;
    std::string path;
    std::unique_ptr<MappedFile> file;
    SoundFontTables tables;
    fluid_sfont_t* handle = nullptr;
    std::vector<PresetData> presetData;
    std::vector<fluid_preset_t*> presets;
    std::vector<fluid_sample_t*> samples;  // each made at its first note
    std::vector<bool> resident;            // samples whose pages are in since the last release
    std::vector<fluid_mod_t*> modulators;  // the tables' modulators as the engine's
    std::size_t iteration = 0;

    ~Font() {
        for (fluid_preset_t* preset : presets) {
            delete_fluid_preset(preset);
        }
        for (fluid_sample_t* sample : samples) {
            if (sample != nullptr) {
                delete_fluid_sample(sample);
            }
        }
        for (fluid_mod_t* mod : modulators) {
            delete_fluid_mod(mod);
        }
        if (handle != nullptr) {
            delete_fluid_sfont(handle);
        }
    }

    static Font& of(fluid_sfont_t* sfont) {
        return *static_cast<Font*>(fluid_sfont_get_data(sfont));
    }
    static PresetData& of(fluid_preset_t* preset) {
        return *static_cast<PresetData*>(fluid_preset_get_data(preset));
    }

    /// Where a sample's 16-bit data lie in the file: offset and length in bytes.
    std::pair<std::size_t, std::size_t> sampleBytes(const SampleHeader& header) const {
        return {tables.sampleDataOffset + 2 * std::size_t{header.start},
                2 * std::size_t{header.end - header.start}};
    }

    /// Asks the system to read a preset's samples into its file cache ahead of the notes, so
    /// that the audio thread finds them there.
    void prefetch(const ZoneGroup& preset) const {
        forEachZone(preset, tables.presetZones, [&](const Zone& presetZone) {
            const ZoneGroup& instrument =
                tables.instruments[static_cast<std::size_t>(presetZone.target)];
            forEachZone(instrument, tables.instrumentZones, [&](const Zone& zone) {
                const SampleHeader& header = tables.samples[static_cast<std::size_t>(zone.target)];
                const auto [offset, length] = sampleBytes(header);
                file->prefetch(offset, length);
            });
        });
    }

    /// Brings a sample's pages in here, where a note starts, so that the audio thread never
    /// waits for the disk: what the file cache does not hold yet is read now, as the engine's
    /// own reader reads a program's samples when it is chosen.
    void makeResident(std::int32_t index) {
        if (resident[static_cast<std::size_t>(index)]) {
            return;
        }
        resident[static_cast<std::size_t>(index)] = true;
        const auto [offset, length] = sampleBytes(tables.samples[static_cast<std::size_t>(index)]);
        file->bringIn(offset, length);
    }

    /// The zones of a preset or instrument that play, in the order the engine's own reader
    /// starts their voices: the last of the file first.
    template <typename Visit>
    static void forEachZone(const ZoneGroup& group, const std::vector<Zone>& zones, Visit visit) {
        for (std::uint32_t i = group.firstZone + group.zoneCount; i-- > group.firstZone;) {
            if (static_cast<std::int32_t>(i) != group.globalZone) {
                visit(zones[i]);
            }
        }
    }

    fluid_sample_t* sample(std::int32_t index) {
        fluid_sample_t*& sample = samples[static_cast<std::size_t>(index)];
        if (sample != nullptr) {
            return sample;
        }
        const SampleHeader& header = tables.samples[static_cast<std::size_t>(index)];
        sample = new_fluid_sample();
        if (sample == nullptr) {
            return nullptr;
        }
        // The engine only reads the data (copy_data 0 leaves them where they are).
        auto* data = reinterpret_cast<short*>(
            const_cast<std::uint8_t*>(file->bytes().data() + sampleBytes(header).first));
        fluid_sample_set_sound_data(sample, data, nullptr, header.end - header.start, header.rate,
                                    0);
        fluid_sample_set_loop(sample, header.loopStart - header.start,
                              header.loopEnd - header.start);
        fluid_sample_set_pitch(sample, header.rootKey, header.correction);
        fluid_voice_optimize_sample(sample);
        return sample;
    }

    /// Adds a zone's modulators and those of its global zone that it does not have itself, as
    /// the engine's own reader does: an instrument's take the place of the engine's defaults,
    /// a preset's add to what the voice has.
    void addModulators(fluid_voice_t* voice, const Zone* global, const Zone& zone, int mode) const {
        std::array<fluid_mod_t*, MOST_VOICE_MODULATORS> list{};
        std::size_t count = 0;
        for (std::uint32_t i = 0; i < zone.modulatorCount; ++i) {
            list[count++] = modulators[zone.firstModulator + i];
        }
        const std::size_t local = count;
        for (std::uint32_t i = 0; global != nullptr && i < global->modulatorCount; ++i) {
            fluid_mod_t* mod = modulators[global->firstModulator + i];
            const bool replaced = std::any_of(
                list.begin(), list.begin() + static_cast<std::ptrdiff_t>(local),
                [mod](fluid_mod_t* own) { return fluid_mod_test_identity(mod, own) != 0; });
            if (replaced) {
                continue;
            }
            if (count == list.size()) {
                break;
            }
            list[count++] = mod;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (mode == FLUID_VOICE_OVERWRITE || fluid_mod_get_amount(list[i]) != 0.0) {
                fluid_voice_add_mod(voice, list[i], mode);
            }
        }
    }

    /// Sets (an instrument's) or adds (a preset's) a zone's generators and those of its global
    /// zone that it does not have itself.
    void applyGenerators(fluid_voice_t* voice, const Zone* global, const Zone& zone,
                         bool instrumentLevel) const {
        std::uint64_t own = 0;
        const auto generators = std::span(tables.generators);
        for (const ZoneGenerator& generator :
             generators.subspan(zone.firstGenerator, zone.generatorCount)) {
            own |= std::uint64_t{1} << generator.id;
        }
        const auto apply = [&](const ZoneGenerator& generator) {
            if (instrumentLevel) {
                fluid_voice_gen_set(voice, generator.id, generator.value);
            } else {
                fluid_voice_gen_incr(voice, generator.id, generator.value);
            }
        };
        if (global != nullptr) {
            for (const ZoneGenerator& generator :
                 generators.subspan(global->firstGenerator, global->generatorCount)) {
                if ((own & (std::uint64_t{1} << generator.id)) == 0) {
                    apply(generator);
                }
            }
        }
        for (const ZoneGenerator& generator :
             generators.subspan(zone.firstGenerator, zone.generatorCount)) {
            apply(generator);
        }
    }

    int noteOn(const ZoneGroup& preset, fluid_synth_t* synth, int channel, int key, int velocity) {
        const Zone* presetGlobal =
            preset.globalZone >= 0
                ? &tables.presetZones[static_cast<std::size_t>(preset.globalZone)]
                : nullptr;
        bool failed = false;
        forEachZone(preset, tables.presetZones, [&](const Zone& presetZone) {
            if (failed || !presetZone.contains(key, velocity)) {
                return;
            }
            const ZoneGroup& instrument =
                tables.instruments[static_cast<std::size_t>(presetZone.target)];
            const Zone* instrumentGlobal =
                instrument.globalZone >= 0
                    ? &tables.instrumentZones[static_cast<std::size_t>(instrument.globalZone)]
                    : nullptr;
            forEachZone(instrument, tables.instrumentZones, [&](const Zone& zone) {
                if (failed || !zone.contains(key, velocity)) {
                    return;
                }
                fluid_sample_t* played = sample(zone.target);
                makeResident(zone.target);
                fluid_voice_t* voice =
                    played != nullptr
                        ? fluid_synth_alloc_voice(synth, played, channel, key, velocity)
                        : nullptr;
                if (voice == nullptr) {
                    failed = true;
                    return;
                }
                applyGenerators(voice, instrumentGlobal, zone, true);
                addModulators(voice, instrumentGlobal, zone, FLUID_VOICE_OVERWRITE);
                applyGenerators(voice, presetGlobal, presetZone, false);
                addModulators(voice, presetGlobal, presetZone, FLUID_VOICE_ADD);
                fluid_synth_start_voice(synth, voice);
            });
        });
        return failed ? FLUID_FAILED : FLUID_OK;
    }
};

SoundFontReader& SoundFontReader::addTo(fluid_synth_t* synth) {
    auto* reader = new SoundFontReader;
    fluid_sfloader_t* loader = new_fluid_sfloader(&SoundFontReader::load, &SoundFontReader::free);
    fluid_sfloader_set_data(loader, reader);
    fluid_synth_add_sfloader(synth, loader);
    return *reader;
}

void SoundFontReader::free(fluid_sfloader_t* loader) {
    auto* reader = static_cast<SoundFontReader*>(fluid_sfloader_get_data(loader));
    delete reader;
    delete_fluid_sfloader(loader);
}

void SoundFontReader::releasePages() {
    for (Font* font : m_fonts) {
        font->file->release();
        font->resident.assign(font->resident.size(), false);
    }
}

fluid_sfont_t* SoundFontReader::load(fluid_sfloader_t* loader, const char* filename) {
    auto* reader = static_cast<SoundFontReader*>(fluid_sfloader_get_data(loader));
    std::unique_ptr<MappedFile> file = MappedFile::open(filename);
    if (!file) {
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    font->reader = reader;
    font->path = filename;
    auto tables = readSoundFontTables(file->bytes());
    // What was read to make the tables is the file cache's again.
    file->release();
    font->file = std::move(file);
    if (!tables) {
        return nullptr;  // the engine's own reader takes it
    }
    font->tables = std::move(*tables);
    font->samples.assign(font->tables.samples.size(), nullptr);
    font->resident.assign(font->tables.samples.size(), false);
    for (const ZoneModulator& record : font->tables.modulators) {
        fluid_mod_t* mod = engineModulator(record);
        if (mod == nullptr) {
            return nullptr;
        }
        font->modulators.push_back(mod);
    }
    font->handle = new_fluid_sfont(
        [](fluid_sfont_t* sfont) { return Font::of(sfont).path.c_str(); },
        [](fluid_sfont_t* sfont, int bank, int program) -> fluid_preset_t* {
            Font& self = Font::of(sfont);
            const int index = self.tables.findPreset(bank, program);
            if (index < 0) {
                return nullptr;
            }
            self.prefetch(self.tables.presets[static_cast<std::size_t>(index)]);
            return self.presets[static_cast<std::size_t>(index)];
        },
        [](fluid_sfont_t* sfont) { Font::of(sfont).iteration = 0; },
        [](fluid_sfont_t* sfont) -> fluid_preset_t* {
            Font& self = Font::of(sfont);
            return self.iteration < self.presets.size() ? self.presets[self.iteration++] : nullptr;
        },
        [](fluid_sfont_t* sfont) {
            Font* self = &Font::of(sfont);
            std::erase(self->reader->m_fonts, self);
            delete self;
            return 0;
        });
    if (font->handle == nullptr) {
        return nullptr;
    }
    fluid_sfont_set_data(font->handle, font.get());
    const std::size_t presetCount = font->tables.presets.size();
    font->presetData.reserve(presetCount);
    for (std::size_t i = 0; i < presetCount; ++i) {
        font->presetData.push_back({font.get(), static_cast<int>(i)});
        fluid_preset_t* preset = new_fluid_preset(
            font->handle, [](fluid_preset_t* p) { return Font::of(p).group().name.c_str(); },
            [](fluid_preset_t* p) { return static_cast<int>(Font::of(p).group().bank); },
            [](fluid_preset_t* p) { return static_cast<int>(Font::of(p).group().program); },
            [](fluid_preset_t* p, fluid_synth_t* synth, int channel, int key, int velocity) {
                const Font::PresetData& data = Font::of(p);
                return data.font->noteOn(data.group(), synth, channel, key, velocity);
            },
            [](fluid_preset_t*) {});  // the font deletes its presets
        if (preset == nullptr) {
            return nullptr;
        }
        fluid_preset_set_data(preset, &font->presetData.back());
        font->presets.push_back(preset);
    }
    reader->m_fonts.push_back(font.get());
    ++reader->m_fontsRead;
    return font.release()->handle;
}

}  // namespace tonvel::synth
