#include "midi/synth/sound_font_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tonvel::synth {

namespace {

// Generator numbers of the SoundFont 2 format.
constexpr int GEN_INSTRUMENT = 41;
constexpr int GEN_KEY_RANGE = 43;
constexpr int GEN_VELOCITY_RANGE = 44;
constexpr int GEN_ATTENUATION = 48;
constexpr int GEN_SAMPLE_ID = 53;
constexpr int GEN_LAST_VALID = 58;  // overridingRootKey
// Unused and reserved numbers, passed over at both levels.
constexpr std::array<int, 7> UNUSED_GENERATORS{14, 18, 19, 20, 42, 49, 55};
// Sample offsets and the sample's own settings mean nothing in a preset zone.
constexpr std::array<int, 13> INSTRUMENT_ONLY_GENERATORS{0,  1,  2,  3,  4,  12, 45,
                                                         46, 47, 50, 54, 57, 58};
// The engine scales the initial attenuation of a file on loading, as EMU's hardware does.
constexpr float ATTENUATION_FACTOR = 0.4f;

constexpr std::size_t PRESET_HEADER_SIZE = 38;
constexpr std::size_t INSTRUMENT_HEADER_SIZE = 22;
constexpr std::size_t BAG_SIZE = 4;
constexpr std::size_t MODULATOR_SIZE = 10;
constexpr std::size_t GENERATOR_SIZE = 4;
constexpr std::size_t SAMPLE_HEADER_SIZE = 46;
constexpr std::size_t NAME_SIZE = 20;

constexpr std::uint16_t SAMPLE_IN_ROM = 0x8000;
constexpr std::uint16_t SAMPLE_COMPRESSED = 0x10;
constexpr std::uint32_t SHORTEST_SAMPLE = 8;
constexpr int MOST_MODULATORS = 64;  // per zone, as the engine keeps them

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t dword(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string name(std::span<const std::uint8_t> bytes, std::size_t at) {
    const auto* first = reinterpret_cast<const char*>(bytes.data() + at);
    return {first, static_cast<std::size_t>(std::find(first, first + NAME_SIZE, '\0') - first)};
}

struct Chunk {
    std::array<char, 4> id{};
    std::span<const std::uint8_t> body;
    std::size_t offset = 0;  // of the body in the file
};

/// The chunks one after another in a RIFF list's body; nothing when one runs past the end.
std::optional<std::vector<Chunk>> chunksOf(std::span<const std::uint8_t> file, std::size_t from,
                                           std::size_t to) {
    std::vector<Chunk> chunks;
    std::size_t at = from;
    while (at < to) {
        if (to - at < 8) {
            return std::nullopt;
        }
        Chunk chunk;
        std::memcpy(chunk.id.data(), file.data() + at, 4);
        const std::uint32_t size = dword(file, at + 4);
        if (size > to - at - 8) {
            return std::nullopt;
        }
        chunk.offset = at + 8;
        chunk.body = file.subspan(chunk.offset, size);
        chunks.push_back(chunk);
        at = chunk.offset + size + (size & 1u);
    }
    return chunks;
}

bool is(const Chunk& chunk, const char* id) {
    return std::memcmp(chunk.id.data(), id, 4) == 0;
}

/// A LIST chunk's form and its chunks.
std::optional<std::vector<Chunk>> listOf(std::span<const std::uint8_t> file, const Chunk& list,
                                         const char* form) {
    if (!is(list, "LIST") || list.body.size() < 4 || std::memcmp(list.body.data(), form, 4) != 0) {
        return std::nullopt;
    }
    return chunksOf(file, list.offset + 4, list.offset + list.body.size());
}

struct Bag {
    std::uint16_t generator;
    std::uint16_t modulator;
};

/// Headers (presets or instruments) with their first bag, the terminal one included.
struct HeaderRecords {
    std::span<const std::uint8_t> bytes;
    std::size_t size;
    std::size_t count() const { return bytes.size() / size - 1; }
    std::size_t record(std::size_t index) const { return index * size; }
};

/// What one zone's generators come to, read as the engine reads them: a key range only first,
/// a velocity range only first or after the key range, a repeated generator taking the place of
/// the earlier one, numbers not meant for the level passed over, and the instrument (sample)
/// ending the zone; the first zone without one is the global zone.
struct ZoneReading {
    Zone zone;
    std::array<bool, GEN_LAST_VALID + 1> set{};
    std::array<float, GEN_LAST_VALID + 1> value{};
};

ZoneReading readZoneGenerators(std::span<const std::uint8_t> records, std::size_t first,
                               std::size_t count, bool presetLevel) {
    const int terminal = presetLevel ? GEN_INSTRUMENT : GEN_SAMPLE_ID;
    ZoneReading reading;
    int level = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const std::size_t at = i * GENERATOR_SIZE;
        const int id = word(records, at);
        const auto amount = static_cast<std::int16_t>(word(records, at + 2));
        if (id == GEN_KEY_RANGE) {
            if (level == 0) {
                level = 1;
                reading.zone.keyLow = records[at + 2];
                reading.zone.keyHigh = records[at + 3];
            }
        } else if (id == GEN_VELOCITY_RANGE) {
            if (level <= 1) {
                level = 2;
                reading.zone.velocityLow = records[at + 2];
                reading.zone.velocityHigh = records[at + 3];
            }
        } else if (id == terminal) {
            reading.zone.target = word(records, at + 2);
            break;  // what follows in the zone is passed over
        } else {
            level = 2;
            const bool valid = id <= GEN_LAST_VALID &&
                               std::find(UNUSED_GENERATORS.begin(), UNUSED_GENERATORS.end(), id) ==
                                   UNUSED_GENERATORS.end() &&
                               (!presetLevel || std::find(INSTRUMENT_ONLY_GENERATORS.begin(),
                                                          INSTRUMENT_ONLY_GENERATORS.end(),
                                                          id) == INSTRUMENT_ONLY_GENERATORS.end());
            if (valid) {
                const auto index = static_cast<std::size_t>(id);
                reading.set[index] = true;
                reading.value[index] = id == GEN_ATTENUATION
                                           ? static_cast<float>(amount) * ATTENUATION_FACTOR
                                           : static_cast<float>(amount);
            }
        }
    }
    return reading;
}

/// Whether a modulator source is one the engine keeps as it stands: a known curve, and a
/// general controller it has or a MIDI controller it lets modulate.
bool plainSource(std::uint16_t source, bool primary) {
    const int index = source & 127;
    const bool midiController = (source & 0x80) != 0;
    const int type = source >> 10;
    if (type > 3) {
        return false;
    }
    if (midiController) {
        return !(index == 0 || index == 6 || index == 32 || index == 38 ||
                 (index >= 98 && index <= 101) || index >= 120);
    }
    if (index == 0) {
        return !primary;  // "no controller" is a primary source the engine drops
    }
    return index == 2 || index == 3 || index == 10 || index == 13 || index == 14 || index == 16;
}

/// A source as the engine compares two modulators: with "no controller" always unipolar.
std::uint16_t comparedSource(std::uint16_t source) {
    return (source & 0xFF) == 0 ? static_cast<std::uint16_t>(source & ~0x200u) : source;
}

/// Reads a zone's modulators; false when the engine would change or drop one of them (an
/// unknown curve or transform, a link, a source it refuses, one the same as a later one, or
/// more than it keeps), so that the engine reads such a file itself.
bool readZoneModulators(std::span<const std::uint8_t> records, std::size_t first, std::size_t count,
                        std::vector<ZoneModulator>& into) {
    if (count > MOST_MODULATORS) {
        return false;
    }
    const std::size_t begin = into.size();
    for (std::size_t i = first; i < first + count; ++i) {
        const std::size_t at = i * MODULATOR_SIZE;
        const ZoneModulator modulator{word(records, at), word(records, at + 2),
                                      static_cast<std::int16_t>(word(records, at + 4)),
                                      word(records, at + 6), word(records, at + 8)};
        if (modulator.transform != 0 || (modulator.destination & 0x8000) != 0 ||
            modulator.destination > GEN_LAST_VALID || !plainSource(modulator.source, true) ||
            !plainSource(modulator.amountSource, false)) {
            return false;
        }
        for (std::size_t other = begin; other < into.size(); ++other) {
            if (into[other].source == modulator.source &&
                into[other].destination == modulator.destination &&
                comparedSource(into[other].amountSource) ==
                    comparedSource(modulator.amountSource)) {
                return false;
            }
        }
        into.push_back(modulator);
    }
    return true;
}

/// Reads the zones of every preset or instrument: headers, bags, modulators and generators of
/// one level. False when the chunks do not fit together or hold what the engine would mend.
bool readLevel(const HeaderRecords& headers, std::span<const std::uint8_t> bags,
               std::span<const std::uint8_t> modulators, std::span<const std::uint8_t> generators,
               bool presetLevel, std::vector<ZoneGroup>& groups, std::vector<Zone>& zones,
               SoundFontTables& tables) {
    const std::size_t count = headers.count();
    const std::size_t bagField = headers.size - (presetLevel ? 14 : 2);
    if (count == 0 || word(headers.bytes, headers.record(0) + bagField) != 0) {
        return false;
    }
    const std::size_t zoneCount = word(headers.bytes, headers.record(count) + bagField);
    if (bags.size() != (zoneCount + 1) * BAG_SIZE) {
        return false;
    }
    std::vector<Bag> bag(zoneCount + 1);
    for (std::size_t i = 0; i <= zoneCount; ++i) {
        bag[i] = {word(bags, i * BAG_SIZE), word(bags, i * BAG_SIZE + 2)};
        if (i > 0 &&
            (bag[i].generator < bag[i - 1].generator || bag[i].modulator < bag[i - 1].modulator)) {
            return false;
        }
    }
    const std::size_t generatorRecords = generators.size() / GENERATOR_SIZE;
    const std::size_t modulatorRecords = modulators.size() / MODULATOR_SIZE;
    if (bag[0].generator != 0 || bag[0].modulator != 0 || generators.size() % GENERATOR_SIZE != 0 ||
        modulators.size() % MODULATOR_SIZE != 0 || bag[zoneCount].generator > generatorRecords ||
        generatorRecords > bag[zoneCount].generator + 1u ||
        bag[zoneCount].modulator > modulatorRecords ||
        modulatorRecords > bag[zoneCount].modulator + 1u) {
        return false;
    }
    for (std::size_t g = 0; g < count; ++g) {
        const std::size_t at = headers.record(g);
        const std::size_t firstBag = word(headers.bytes, at + bagField);
        const std::size_t endBag = word(headers.bytes, headers.record(g + 1) + bagField);
        if (endBag < firstBag) {
            return false;
        }
        ZoneGroup group;
        group.name = name(headers.bytes, at);
        if (presetLevel) {
            group.program = word(headers.bytes, at + 20);
            group.bank = word(headers.bytes, at + 22);
        }
        group.firstZone = static_cast<std::uint32_t>(zones.size());
        for (std::size_t b = firstBag; b < endBag; ++b) {
            ZoneReading reading = readZoneGenerators(
                generators, bag[b].generator, bag[b + 1].generator - bag[b].generator, presetLevel);
            Zone& zone = reading.zone;
            const bool global = zone.target < 0;
            if (global && b != firstBag) {
                return false;  // engines differ on a global zone out of its place
            }
            zone.firstGenerator = static_cast<std::uint32_t>(tables.generators.size());
            for (std::size_t id = 0; id < reading.set.size(); ++id) {
                if (reading.set[id]) {
                    tables.generators.push_back({static_cast<std::uint8_t>(id), reading.value[id]});
                }
            }
            zone.generatorCount =
                static_cast<std::uint32_t>(tables.generators.size()) - zone.firstGenerator;
            zone.firstModulator = static_cast<std::uint32_t>(tables.modulators.size());
            if (!readZoneModulators(modulators, bag[b].modulator,
                                    bag[b + 1].modulator - bag[b].modulator, tables.modulators)) {
                return false;
            }
            zone.modulatorCount =
                static_cast<std::uint32_t>(tables.modulators.size()) - zone.firstModulator;
            if (global) {
                group.globalZone = static_cast<std::int32_t>(zones.size());
            }
            zones.push_back(zone);
        }
        group.zoneCount = static_cast<std::uint32_t>(zones.size()) - group.firstZone;
        groups.push_back(std::move(group));
    }
    return true;
}

bool readSamples(std::span<const std::uint8_t> headers, SoundFontTables& tables) {
    if (headers.size() % SAMPLE_HEADER_SIZE != 0 || headers.size() < SAMPLE_HEADER_SIZE) {
        return false;
    }
    const std::size_t count = headers.size() / SAMPLE_HEADER_SIZE - 1;
    tables.samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * SAMPLE_HEADER_SIZE;
        const SampleHeader sample{dword(headers, at + 20),
                                  dword(headers, at + 24),
                                  dword(headers, at + 28),
                                  dword(headers, at + 32),
                                  dword(headers, at + 36),
                                  headers[at + 40],
                                  static_cast<std::int8_t>(headers[at + 41])};
        const std::uint16_t type = word(headers, at + 44);
        // What the engine would refuse, disable or mend is left to it.
        if ((type & (SAMPLE_IN_ROM | SAMPLE_COMPRESSED)) != 0 || sample.start >= sample.end ||
            sample.end > tables.sampleFrames || sample.end - sample.start < SHORTEST_SAMPLE ||
            sample.loopStart < sample.start || sample.loopStart >= sample.loopEnd ||
            sample.loopEnd > sample.end || sample.rate == 0 || sample.rootKey > 127) {
            return false;
        }
        tables.samples.push_back(sample);
    }
    return true;
}

bool targetsExist(const std::vector<Zone>& zones, std::size_t targets) {
    return std::all_of(zones.begin(), zones.end(), [targets](const Zone& zone) {
        return zone.target < static_cast<std::int32_t>(targets);
    });
}

}  // namespace

int SoundFontTables::findPreset(int bank, int program) const {
    const auto found =
        std::lower_bound(presets.begin(), presets.end(), std::make_pair(bank, program),
                         [](const ZoneGroup& preset, const std::pair<int, int>& key) {
                             return std::make_pair(static_cast<int>(preset.bank),
                                                   static_cast<int>(preset.program)) < key;
                         });
    if (found == presets.end() || found->bank != bank || found->program != program) {
        return -1;
    }
    return static_cast<int>(found - presets.begin());
}

std::optional<SoundFontTables> readSoundFontTables(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "sfbk", 4) != 0 || dword(file, 4) != file.size() - 8) {
        return std::nullopt;
    }
    const auto top = chunksOf(file, 12, file.size());
    if (!top || top->size() != 3) {
        return std::nullopt;
    }
    const auto info = listOf(file, (*top)[0], "INFO");
    const auto sdta = listOf(file, (*top)[1], "sdta");
    const auto pdta = listOf(file, (*top)[2], "pdta");
    if (!info || !sdta || !pdta) {
        return std::nullopt;
    }
    // Version 2 (3 holds compressed samples); only 16-bit sample data.
    const auto version = std::find_if(info->begin(), info->end(),
                                      [](const Chunk& chunk) { return is(chunk, "ifil"); });
    if (version == info->end() || version->body.size() != 4 || word(version->body, 0) != 2 ||
        sdta->size() != 1 || !is((*sdta)[0], "smpl")) {
        return std::nullopt;
    }
    SoundFontTables tables;
    tables.sampleDataOffset = (*sdta)[0].offset;
    tables.sampleFrames = static_cast<std::uint32_t>((*sdta)[0].body.size() / 2);

    static constexpr std::array<const char*, 9> PDTA{"phdr", "pbag", "pmod", "pgen", "inst",
                                                     "ibag", "imod", "igen", "shdr"};
    if (pdta->size() != PDTA.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < PDTA.size(); ++i) {
        if (!is((*pdta)[i], PDTA[i])) {
            return std::nullopt;
        }
    }
    const auto body = [&](std::size_t i) { return (*pdta)[i].body; };
    const HeaderRecords presetHeaders{body(0), PRESET_HEADER_SIZE};
    const HeaderRecords instrumentHeaders{body(4), INSTRUMENT_HEADER_SIZE};
    if (body(0).size() % PRESET_HEADER_SIZE != 0 || body(0).empty() ||
        body(4).size() % INSTRUMENT_HEADER_SIZE != 0 || body(4).empty() ||
        !readSamples(body(8), tables) ||
        !readLevel(instrumentHeaders, body(5), body(6), body(7), false, tables.instruments,
                   tables.instrumentZones, tables) ||
        !readLevel(presetHeaders, body(1), body(2), body(3), true, tables.presets,
                   tables.presetZones, tables) ||
        !targetsExist(tables.instrumentZones, tables.samples.size()) ||
        !targetsExist(tables.presetZones, tables.instruments.size())) {
        return std::nullopt;
    }
    // Presets in the order the engine lists them; which of two of one bank and program it plays
    // differs between its versions.
    const auto key = [](const ZoneGroup& preset) {
        return std::make_pair(preset.bank, preset.program);
    };
    std::sort(tables.presets.begin(), tables.presets.end(),
              [&](const ZoneGroup& a, const ZoneGroup& b) { return key(a) < key(b); });
    if (std::adjacent_find(tables.presets.begin(), tables.presets.end(),
                           [&](const ZoneGroup& a, const ZoneGroup& b) {
                               return key(a) == key(b);
                           }) != tables.presets.end()) {
        return std::nullopt;
    }
    return tables;
}

}  // namespace tonvel::synth
