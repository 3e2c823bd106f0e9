#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace tonvel {

/// Handle of an open MIDI output device. A value that names no open device is still a valid
/// value to hold; every operation on it fails with MMSYSERR_INVALHANDLE.
using MidiOutHandle = std::uint32_t;

/// Result of a MIDI output operation. The numbers are the Windows multimedia result codes, so
/// that every message text the windows know can arise from any backend.
using MidiResult = std::uint32_t;

inline constexpr MidiResult MMSYSERR_NOERROR = 0;
inline constexpr MidiResult MMSYSERR_ERROR = 1;
inline constexpr MidiResult MMSYSERR_BADDEVICEID = 2;
inline constexpr MidiResult MMSYSERR_NOTENABLED = 3;
inline constexpr MidiResult MMSYSERR_ALLOCATED = 4;
inline constexpr MidiResult MMSYSERR_INVALHANDLE = 5;
inline constexpr MidiResult MMSYSERR_NODRIVER = 6;
inline constexpr MidiResult MMSYSERR_NOMEM = 7;
inline constexpr MidiResult MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MidiResult MMSYSERR_BADERRNUM = 9;
inline constexpr MidiResult MMSYSERR_INVALFLAG = 10;
inline constexpr MidiResult MMSYSERR_INVALPARAM = 11;
inline constexpr MidiResult MMSYSERR_HANDLEBUSY = 12;
inline constexpr MidiResult MMSYSERR_INVALIDALIAS = 13;
inline constexpr MidiResult MMSYSERR_LASTERROR = 20;
inline constexpr MidiResult MIDIERR_UNPREPARED = 64;
inline constexpr MidiResult MIDIERR_NOTREADY = 67;

/// The size every caller passes with a header, as the classic API wants it.
inline constexpr std::uint32_t MIDI_HEADER_SIZE = 64;

/// Header of a system-exclusive block. Each sending window owns one for the whole run.
struct MidiHeader {
    const std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    /// Left to the driver between sends; callers never write it.
    std::uint32_t flags = 0;
};

/// Flag a driver sets in MidiHeader::flags once the header is prepared.
inline constexpr std::uint32_t MHDR_PREPARED = 0x2;

/// The MIDI output services the program is built on. No exceptions cross this interface:
/// every failure is a MidiResult.
class MidiOutDriver {
  public:
    virtual ~MidiOutDriver() = default;

    /// Number of output devices; ids run from 0 to deviceCount() - 1.
    virtual std::uint32_t deviceCount() = 0;
    /// Product name of a device, at most 31 bytes of UTF-8.
    virtual MidiResult productName(std::uint32_t deviceId, std::string& name) = 0;
    /// Opens a device without notifications. On failure the handle names no open device.
    virtual MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) = 0;
    virtual MidiResult close(MidiOutHandle handle) = 0;
    /// Ends every sounding note on the device.
    virtual MidiResult reset(MidiOutHandle handle) = 0;
    /// Sends status + 256 * data1 + 65536 * data2 at once.
    virtual MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) = 0;
    virtual MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header,
                                     std::uint32_t size) = 0;
    /// Sends the header's bytes, a whole system-exclusive message, at once.
    virtual MidiResult longMessage(MidiOutHandle handle, MidiHeader& header,
                                   std::uint32_t size) = 0;
    /// Whether an open device still reaches its port; false for one whose connection went for
    /// good (a server that went away), which only a new open brings back.
    virtual bool reachable(MidiOutHandle /*handle*/) { return true; }

    /// Timed sending, for a player of recorded music: a message handed over lead() before its
    /// due time leaves at that time by the device's own clock. The due times of the messages
    /// sent this way to one device never go back. A device without a clock has no lead: it sends
    /// at once what it is given.
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual std::chrono::nanoseconds lead(MidiOutHandle /*handle*/) { return {}; }
    /// How far the device's clock stands behind the steady clock now (see
    /// MidiConnection::clockBehind): a player of recorded music keeps its time by the device's
    /// clock and asks before each timed send.
    virtual std::chrono::nanoseconds clockBehind(MidiOutHandle /*handle*/) { return {}; }
    virtual MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint /*due*/) {
        return shortMessage(handle, word);
    }
    virtual MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                                     TimePoint /*due*/) {
        return longMessage(handle, header, size);
    }
    /// A player's hint before it plays: the program choices it is about to make (bank selects,
    /// program changes and each channel's first note-on, as shortMessage words in their order),
    /// so that a device that loads its instruments has them in before their time. May take as
    /// long as the loading; a device that loads nothing returns at once.
    virtual void preparePrograms(MidiOutHandle /*handle*/,
                                 std::span<const std::uint32_t> /*programChoices*/) {}
    /// A player's word that what it handed over ahead of its time is all it has for now: a
    /// driver that holds timed messages back to take them together sends them on.
    virtual void handedOver(MidiOutHandle /*handle*/) {}
};

/// A driver that passes every call on to another: the base of one that changes a few of them.
class ForwardingMidiDriver : public MidiOutDriver {
  public:
    explicit ForwardingMidiDriver(MidiOutDriver& driver) : m_driver(driver) {}

    std::uint32_t deviceCount() override { return m_driver.deviceCount(); }
    MidiResult productName(std::uint32_t deviceId, std::string& name) override {
        return m_driver.productName(deviceId, name);
    }
    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override {
        return m_driver.open(handle, deviceId);
    }
    MidiResult close(MidiOutHandle handle) override { return m_driver.close(handle); }
    MidiResult reset(MidiOutHandle handle) override { return m_driver.reset(handle); }
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override {
        return m_driver.shortMessage(handle, word);
    }
    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header,
                             std::uint32_t size) override {
        return m_driver.prepareHeader(handle, header, size);
    }
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override {
        return m_driver.longMessage(handle, header, size);
    }
    bool reachable(MidiOutHandle handle) override { return m_driver.reachable(handle); }
    std::chrono::nanoseconds lead(MidiOutHandle handle) override { return m_driver.lead(handle); }
    std::chrono::nanoseconds clockBehind(MidiOutHandle handle) override {
        return m_driver.clockBehind(handle);
    }
    MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint due) override {
        return m_driver.shortMessageAt(handle, word, due);
    }
    MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                             TimePoint due) override {
        return m_driver.longMessageAt(handle, header, size, due);
    }
    void preparePrograms(MidiOutHandle handle,
                         std::span<const std::uint32_t> programChoices) override {
        m_driver.preparePrograms(handle, programChoices);
    }
    void handedOver(MidiOutHandle handle) override { m_driver.handedOver(handle); }

  protected:
    MidiOutDriver& driver() { return m_driver; }

  private:
    MidiOutDriver& m_driver;
};

/// Packs a short message the way shortMessage() wants it.
constexpr std::uint32_t shortMessageWord(std::uint8_t status, std::uint8_t data1 = 0,
                                         std::uint8_t data2 = 0) {
    return std::uint32_t{status} | (std::uint32_t{data1} << 8) | (std::uint32_t{data2} << 16);
}

/// Cuts a device name to at most 31 bytes without splitting a UTF-8 character.
std::string cutDeviceName(const std::string& name);

}  // namespace tonvel
