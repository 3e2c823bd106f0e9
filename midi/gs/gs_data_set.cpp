/*
 * Builds GS data set 1 system-exclusive frames and their Roland checksum. The build writes the
 * fixed header, the three address bytes, at most GS_MAX_DATA_BYTES data bytes, the checksum and
 * F7.
 */
#include "midi/gs/gs_data_set.h"

#include <algorithm>

namespace tonvel {

std::uint8_t GsChecksum(std::span<const std::uint8_t> addressAndData) {
    std::uint32_t sum = 0;
    for (std::uint8_t byte : addressAndData) {
        sum += byte;
    }
    const std::uint32_t remainder = sum % 128;
    // The GS reset's address and data, 40 00 7F 00, sum to 191: 191 % 128 = 63, and 128 - 63 = 65
    // gives the 0x41 in GsResetMessage.
    return static_cast<std::uint8_t>(remainder == 0 ? 0 : 128 - remainder);
}

void GsDataSet::build(const GsAddress& address, std::span<const std::uint8_t> data) {
    // Data bytes beyond the twelfth are dropped, so the frame never outgrows m_bytes.
    const std::size_t n = std::min(data.size(), GS_MAX_DATA_BYTES);
    m_bytes[0] = SYSEX_START;
    m_bytes[1] = GS_MANUFACTURER_ID;
    m_bytes[2] = GS_DEVICE_ID;
    m_bytes[3] = GS_MODEL_ID;
    m_bytes[4] = GS_COMMAND_DT1;
    std::copy(address.begin(), address.end(), m_bytes.begin() + 5);
    std::copy_n(data.begin(), n, m_bytes.begin() + 8);
    m_bytes[8 + n] = GsChecksum({m_bytes.data() + 5, 3 + n});
    m_bytes[9 + n] = SYSEX_END;
    m_size = 10 + n;
}

}  // namespace tonvel
