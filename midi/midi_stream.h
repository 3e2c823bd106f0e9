#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tonvel {

/// One channel voice message: its status (with the channel) and its one or two data bytes.
struct ChannelMessage {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t size = 0;
};

/// Cuts a MIDI byte stream into channel voice messages as a receiving instrument does: running
/// status is understood; system real-time bytes are taken out wherever they fall; system-
/// exclusive messages and system common messages are passed over, and end the running status.
/// It keeps its state across calls, so a message may come in pieces.
class MidiStreamParser {
  public:
    /// Calls `deliver(const ChannelMessage&)` for each message the bytes complete.
    template <typename Deliver>
    void feed(std::span<const std::uint8_t> bytes, Deliver&& deliver) {
        for (const std::uint8_t byte : bytes) {
            if (take(byte)) {
                deliver(m_message);
            }
        }
    }

    /// Forgets a message begun and the running status, as after the input changes.
    void reset();

  private:
    /// True when the byte completed a message.
    bool take(std::uint8_t byte);

    ChannelMessage m_message;
    std::uint8_t m_status = 0;  // running status; 0 for none
    std::size_t m_needed = 0;   // data bytes the status calls for
    std::size_t m_have = 0;
    std::size_t m_skip = 0;  // data bytes of a system common message still to pass over
    bool m_inSysEx = false;
};

}  // namespace tonvel
