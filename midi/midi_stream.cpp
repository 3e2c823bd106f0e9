#include "midi/midi_stream.h"

namespace tonvel {

namespace {

constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t REAL_TIME_FIRST = 0xF8;

std::size_t dataBytesOf(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// MTC quarter frame and song select carry one data byte, song position two.
std::size_t systemCommonDataBytes(std::uint8_t status) {
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

void MidiStreamParser::reset() {
    m_status = 0;
    m_have = 0;
    m_skip = 0;
    m_inSysEx = false;
}

bool MidiStreamParser::take(std::uint8_t byte) {
    if (byte >= REAL_TIME_FIRST) {
        return false;  // clock, start, stop, active sensing, reset: never part of a message
    }
    if (byte & 0x80) {
        m_inSysEx = byte == SYSEX_START;
        m_have = 0;
        m_skip = 0;
        if (byte >= SYSEX_START) {
            m_status = 0;
            m_skip = systemCommonDataBytes(byte);
            return false;
        }
        m_status = byte;
        m_needed = dataBytesOf(byte);
        return false;
    }
    if (m_inSysEx) {
        return false;
    }
    if (m_skip > 0) {
        --m_skip;
        return false;
    }
    if (m_status == 0) {
        return false;  // a data byte with no status to belong to
    }
    m_message.bytes[0] = m_status;
    m_message.bytes[1 + m_have] = byte;
    ++m_have;
    if (m_have < m_needed) {
        return false;
    }
    m_message.size = 1 + m_needed;
    m_have = 0;
    return true;
}

}  // namespace tonvel
