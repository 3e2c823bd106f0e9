/*
 * Splits a packed short message into status and two seven-bit data bytes, and sizes it by its
 * status.
 */
#include "midi/midi_bytes.h"

namespace tonvel {

ShortMessageBytes unpackShortMessage(std::uint32_t word) {
    ShortMessageBytes out;
    const auto status = static_cast<std::uint8_t>(word & 0xFF);
    out.bytes = {status, static_cast<std::uint8_t>((word >> 8) & 0x7F),
                 static_cast<std::uint8_t>((word >> 16) & 0x7F)};
    // e.g. 0x00643C90 gives 90 3C 64, size 3. Statuses F4 to F6 and F8 up fall through to size 1.
    if (status < 0x80 || status == 0xF0 || status == 0xF7) {
        out.size = 0;
    } else if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        out.size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    } else if (status == 0xF1 || status == 0xF3) {
        out.size = 2;
    } else if (status == 0xF2) {
        out.size = 3;
    } else {
        out.size = 1;
    }
    return out;
}

}  // namespace tonvel
