#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonvel::synth {

/// One generator of a zone, its amount as the engine takes it (initial attenuation already
/// scaled by the engine's factor of 0.4, as the engine does on loading).
struct ZoneGenerator {
    std::uint8_t id;
    float value;
};

/// One modulator record as the file has it.
struct ZoneModulator {
    std::uint16_t source;
    std::uint16_t destination;
    std::int16_t amount;
    std::uint16_t amountSource;
    std::uint16_t transform;
};

/// A preset or instrument zone: its key and velocity ranges (0-128 when the zone leaves them
/// open), what it plays (an instrument of a preset zone, a sample of an instrument zone; none
/// for the global zone), and its generators and modulators as ranges of the tables' lists.
struct Zone {
    std::uint8_t keyLow = 0;
    std::uint8_t keyHigh = 128;
    std::uint8_t velocityLow = 0;
    std::uint8_t velocityHigh = 128;
    std::int32_t target = -1;
    std::uint32_t firstGenerator = 0;
    std::uint32_t generatorCount = 0;
    std::uint32_t firstModulator = 0;
    std::uint32_t modulatorCount = 0;

    bool contains(int key, int velocity) const {
        return keyLow <= key && key <= keyHigh && velocityLow <= velocity &&
               velocity <= velocityHigh;
    }
};

/// A preset or an instrument: an optional global zone and its other zones, as ranges of the
/// tables' zone list.
struct ZoneGroup {
    std::string name;
    std::uint16_t bank = 0;  // presets only
    std::uint16_t program = 0;
    std::int32_t globalZone = -1;
    std::uint32_t firstZone = 0;
    std::uint32_t zoneCount = 0;
};

/// A sample as its header has it: frames of the 16-bit sample data, end one past the last.
struct SampleHeader {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t loopStart;
    std::uint32_t loopEnd;
    std::uint32_t rate;
    std::uint8_t rootKey;
    std::int8_t correction;
};

/// The playing tables of a SoundFont 2 file, kept as compact as the file has them, and where
/// its sample data lie. Read only from files that the engine's own reader would take in the
/// same way: generators out of their order or repeated are taken as the engine takes them, and
/// anything that it would mend or drop, or that its versions read differently (a global zone out
/// of its place, two presets of one bank and program, a modulator it would leave out, a sample it
/// would refuse, compressed samples),
/// makes the read give nothing, so that the engine reads such a file itself.
struct SoundFontTables {
    std::vector<ZoneGroup> presets;  // by bank, then program, one of each
    std::vector<ZoneGroup> instruments;
    std::vector<Zone> presetZones;
    std::vector<Zone> instrumentZones;
    std::vector<ZoneGenerator> generators;
    std::vector<ZoneModulator> modulators;
    std::vector<SampleHeader> samples;
    std::uint64_t sampleDataOffset = 0;  // of the 16-bit data in the file, in bytes
    std::uint32_t sampleFrames = 0;
    std::uint64_t sample24Offset = 0;  // of the extra 8 bits per frame, when there are
    std::uint32_t sample24Frames = 0;

    /// The preset of a bank and program, or -1.
    int findPreset(int bank, int program) const;
};

/// Reads the tables from the whole file's bytes, with the 16-bit sample data left where they
/// are: only their place is taken. Nothing when the file is not one to read this way.
std::optional<SoundFontTables> readSoundFontTables(std::span<const std::uint8_t> file);

}  // namespace tonvel::synth
