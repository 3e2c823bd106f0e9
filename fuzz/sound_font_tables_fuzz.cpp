// Any bytes as a SoundFont file to the module's own reader: nothing breaks, and whatever it
// reads points only inside its tables and the file's sample data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "midi/synth/sound_font_tables.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkGroups(const std::vector<tonvel::synth::ZoneGroup>& groups,
                 const std::vector<tonvel::synth::Zone>& zones, std::size_t targets,
                 const tonvel::synth::SoundFontTables& tables) {
    for (const auto& group : groups) {
        require(std::size_t{group.firstZone} + group.zoneCount <= zones.size());
        require(group.globalZone < 0 ||
                (static_cast<std::uint32_t>(group.globalZone) >= group.firstZone &&
                 static_cast<std::uint32_t>(group.globalZone) < group.firstZone + group.zoneCount));
        for (std::uint32_t i = group.firstZone; i < group.firstZone + group.zoneCount; ++i) {
            const auto& zone = zones[i];
            require((zone.target < 0) == (static_cast<std::int32_t>(i) == group.globalZone));
            require(zone.target < static_cast<std::int32_t>(targets));
            require(std::size_t{zone.firstGenerator} + zone.generatorCount <=
                    tables.generators.size());
            require(std::size_t{zone.firstModulator} + zone.modulatorCount <=
                    tables.modulators.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto tables = tonvel::synth::readSoundFontTables(std::span(data, size));
    if (!tables) {
        return 0;
    }
    checkGroups(tables->presets, tables->presetZones, tables->instruments.size(), *tables);
    checkGroups(tables->instruments, tables->instrumentZones, tables->samples.size(), *tables);
    require(tables->sampleDataOffset + 2 * std::uint64_t{tables->sampleFrames} <= size);
    for (const auto& sample : tables->samples) {
        require(sample.start < sample.end && sample.end <= tables->sampleFrames);
        require(sample.start <= sample.loopStart && sample.loopStart < sample.loopEnd &&
                sample.loopEnd <= sample.end);
    }
    return 0;
}
