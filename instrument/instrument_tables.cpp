#include "instrument/instrument_tables.h"

#include <cstdlib>

namespace tonvel {

// Spellings are the program's own, as users know them from earlier versions.
const std::array<std::string_view, 128> PROGRAM_NAMES{
    "piano 1",        "piano 2",      "piano 3",       "Honky-tonk",    "E.Piano 1",
    "E.Piano 2",      "Harpsichord",  "Clav.",         "Celesta",       "Glockenspl",
    "Music Box",      "Vibraphone",   "Marimba",       "Xylophone",     "Tubularbell",
    "Santur",         "Organ 1",      "Organ 2",       "Organ 3",       "Church Org 1",
    "Reed Organ",     "Accordion",    "Harmonica",     "Bandoneon",     "Nylon Gt.",
    "Steel Gt,",      "Jazz Gt.",     "Clean Gt.",     "Muted Gt.",     "Overdrive Gt.",
    "Distortion Gt.", "Gt.Hermonix",  "Acoustic Bass", "Fingered Bass", "Picked Bass",
    "Fretless Bass",  "Slap Bass 1",  "Slap Bass 2",   "Syn.Bass 1",    "Syn.Bass 2",
    "Violin",         "Viola",        "Cello",         "Contrabass",    "Tremolo Str",
    "Pizzicato",      "Harp",         "Timpani",       "Strings",       "SlowStrings",
    "SynStrings 1",   "SynStrings 2", "Choir Aahs",    "Voice Oohs",    "SynVox",
    "Orchest.Hit",    "Trumpet",      "Trombone",      "Tuba",          "Mute Trumpet",
    "French Horn",    "Brass",        "Syn Brass 1",   "Syn Brass 2",   "Soprano Sax",
    "Alto Sax",       "Tenor Sax",    "Baritone Sax",  "Oboe",          "EnglishHorn",
    "Bassoon",        "Clarinet",     "Piccolo",       "Flute",         "Recorder",
    "Pan Flute",      "Bottle Blow",  "Shakuhachi",    "Whistle",       "Ocarina",
    "Square Wave",    "Saw Wave",     "SynCalliope",   "ChifferLead",   "Charang",
    "Solo Vox",       "5th Saw",      "Bass & Lead",   "Fantasla",      "Warm Pad",
    "Polysynth",      "Space Voice",  "Bowed Glass",   "Metal Pad",     "Halo Pad",
    "Sweep Pad",      "Ice Rain",     "Soundtrack",    "Crystal",       "Atmosphere",
    "Brightness",     "Goblin",       "Echo Drops",    "Star Theme",    "Sitar",
    "Banjo",          "Shamisen",     "Koto",          "Kalimba",       "Bagpipe",
    "Fiddle",         "Shanal",       "Tinkle Bell",   "Agogo",         "Steel Drums",
    "WoodBlock",      "Taiko",        "Melo.Tam 1",    "Synth Drum",    "Reverse Cym",
    "Gt.FretNoiz",    "Breath Noise", "Seashore",      "Bird",          "Telephone",
    "Helicopter",     "Applause",     "Gun Shot",
};

const std::array<PartControlRow, 14> PART_CONTROL_ROWS{{
    {1, "ベロシティー", 0, 48, 0, 127, 100, -1, 0, "100", PartRole::Velocity},
    {2, "リバーブ", 0, 88, 0, 127, 40, 91, 0, "040"},
    {3, "コーラス", 0, 128, 0, 127, 0, 93, 0, "000"},
    {4, "ディレイ", 0, 168, 0, 127, 0, 94, 0, "000"},
    {5, "パンポット", 0, 208, -64, 63, 0, 10, 64, "000"},
    {6, "エクスプレッション", 0, 248, 0, 127, 127, 11, 0, "127", PartRole::Expression},
    {7, "レゾナンス", 1, 8, -64, 63, 0, 71, 64, "00"},
    {8, "カットオフ", 1, 48, -64, 63, 0, 74, 64, "00"},
    {9, "リリースタイム", 1, 88, -64, 63, 0, 72, 64, "00"},
    {10, "アタックタイム", 1, 128, -64, 63, 0, 73, 64, "00"},
    {11, "ディケイタイム", 1, 168, -64, 63, 0, 75, 64, "00"},
    {12, "ビブラートレイト", 1, 208, -64, 63, 0, 76, 64, "00"},
    {13, "ビブラートデプス", 1, 248, -64, 63, 0, 77, 64, "00"},
    {14, "ビブラートディレイ", 1, 288, -64, 63, 0, 78, 64, "00"},
}};

namespace {
constexpr auto PLAIN = ReadoutFormat::Plain;
constexpr auto THREE = ReadoutFormat::ThreeDigits;
}  // namespace

// Caption spellings are the program's own.
const std::array<EffectRow, 24> EFFECT_ROWS{{
    {15, 16, "Reverb Character", 2, 0x31, PLAIN, "4"},
    {16, 18, "Reverb Pre-LPF", 2, 0x32, PLAIN, "0"},
    {17, 19, "Reverb Level", 2, 0x33, THREE, "064"},
    {18, 20, "Reverb Time", 2, 0x34, THREE, "064"},
    {19, 21, "Reverb Delay Feedback", 2, 0x35, THREE, "000"},
    {20, 22, "Reverb Rredelay Time", 2, 0x37, THREE, "000"},
    {21, 15, "Chorus Pre-LPF", 3, 0x39, PLAIN, "0"},
    {22, 23, "Chorus Level", 3, 0x3A, THREE, "064"},
    {23, 24, "Chorus Feedback", 3, 0x3B, THREE, "008"},
    {24, 25, "Chorus Delay", 3, 0x3C, THREE, "080"},
    {25, 26, "Chorus Rate", 3, 0x3D, THREE, "003"},
    {26, 27, "Chorus Depth", 3, 0x3E, THREE, "019"},
    {27, 28, "Chorus Send Level To Reverb", 3, 0x3F, THREE, "000"},
    {28, 29, "Chorus Sned Level To Delay", 3, 0x40, THREE, "000"},
    {29, 17, "Delay Pre-LPF", 4, 0x51, THREE, "0"},
    {30, 30, "Delay Time Cneter", 4, 0x52, THREE, "097"},
    {31, 31, "Delay Time Ratio Left", 4, 0x53, THREE, "001"},
    {32, 32, "Delay Time Ratio Right", 4, 0x54, THREE, "001"},
    {33, 33, "Delay Level Center", 4, 0x55, THREE, "127"},
    {34, 34, "Delay Level Left", 4, 0x56, THREE, "000"},
    {35, 35, "Delay Level Right", 4, 0x57, THREE, "000"},
    {36, 36, "Delay Level", 4, 0x58, THREE, "064"},
    {37, 37, "Delay Feedback", 4, 0x59, THREE, "080"},
    {38, 38, "Delay Send Level To Reverb", 4, 0x5A, THREE, "000"},
}};

std::string formatReadout(int value, ReadoutFormat format) {
    std::string digits = std::to_string(std::abs(value));
    if (format == ReadoutFormat::ThreeDigits && digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    return value < 0 ? "-" + digits : digits;
}

GsAddress effectAddress(const EffectRow& row) {
    return {GS_EFFECT_ADDRESS_HIGH, GS_EFFECT_ADDRESS_MIDDLE, row.address};
}

const GsEffectParameter& effectParameter(const EffectRow& row) {
    // Every row's address is in the table; a test holds them to it.
    return *gsEffectParameter(row.address);
}

}  // namespace tonvel
