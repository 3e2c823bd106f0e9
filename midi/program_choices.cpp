/*
 * Picks from a file's events, in the order they play, the messages that choose a channel's sound:
 * bank selects (controller 0 or 32), program changes and each channel's first sounding note-on, as
 * short message words.
 */
#include "midi/program_choices.h"

#include "midi/midi_out_driver.h"

namespace tonvel {

std::vector<std::uint32_t> programChoices(const MidiFile& file) {
    std::vector<std::uint32_t> choices;
    std::uint16_t sounded = 0;
    for (const MidiFileEvent& event : file.events) {
        const std::span<const std::uint8_t> bytes = event.bytes();
        if (bytes.size() < 2) {
            continue;
        }
        const std::uint8_t status = bytes[0];
        const auto kind = static_cast<std::uint8_t>(status & 0xF0);
        // One bit per channel, so a note-on on channel 3 (status 0x93) tests bit 8 of sounded.
        const auto bit = static_cast<std::uint16_t>(1u << (status & 0x0F));
        const std::uint8_t data2 = bytes.size() > 2 ? bytes[2] : 0;
        const bool bankSelect = kind == 0xB0 && (bytes[1] == 0 || bytes[1] == 32);
        // A note-on of velocity 0 ends a note, so it never counts as a channel's first.
        const bool firstNote = kind == 0x90 && data2 != 0 && (sounded & bit) == 0;
        if (bankSelect || kind == 0xC0 || firstNote) {
            choices.push_back(shortMessageWord(status, bytes[1], data2));
        }
        if (firstNote) {
            sounded = static_cast<std::uint16_t>(sounded | bit);
        }
    }
    return choices;
}

}  // namespace tonvel
