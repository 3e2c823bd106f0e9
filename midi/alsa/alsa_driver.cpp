/*
 * Drives MIDI output through the ALSA sequencer behind a handle-based driver interface that
 * reports MMSYSERR/MIDIERR result codes. deviceCount() walks every other client's ports that
 * accept subscribed writes and caches them; productName() and open() index into that cache, so
 * deviceCount() must run first, and a later call renumbers the devices. open() makes a port of
 * this client, connects it to the chosen destination and records it under a new handle. Every send
 * encodes the bytes with one shared encoder and delivers them at once to that port's subscribers;
 * close() or the destructor disconnects and deletes the port.
 */
#include "midi/alsa/alsa_driver.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "midi/midi_bytes.h"

namespace tonvel {

namespace {

constexpr const char* SEQUENCER_DEVICE = "/dev/snd/seq";
// Large enough for any system-exclusive message the program sends, with room to spare.
constexpr std::size_t ENCODER_BUFFER = 1024;
// Channel-mode controller numbers from the MIDI standard; reset() sends both on every channel.
constexpr int CC_ALL_SOUND_OFF = 120;
constexpr int CC_ALL_NOTES_OFF = 123;

void silentErrorHandler(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                        const char* /*fmt*/, ...) {}

// Maps a negative ALSA return code by its errno, e.g. -EBUSY from a connect becomes
// MMSYSERR_ALLOCATED; any errno not listed becomes MMSYSERR_ERROR.
MidiResult openResult(int error) {
    switch (-error) {
        case ENOENT:
        case ENXIO:
        case EINVAL:
            return MMSYSERR_BADDEVICEID;
        case EBUSY:
        case EPERM:
            return MMSYSERR_ALLOCATED;
        case ENOMEM:
            return MMSYSERR_NOMEM;
        default:
            return MMSYSERR_ERROR;
    }
}

// Any non-negative return counts as success; -EAGAIN becomes MIDIERR_NOTREADY so a caller may try
// again, and every other failure is MMSYSERR_ERROR.
MidiResult sendResult(int error) {
    if (error >= 0) {
        return MMSYSERR_NOERROR;
    }
    return error == -EAGAIN ? MIDIERR_NOTREADY : MMSYSERR_ERROR;
}

class AlsaDriver final : public MidiOutDriver {
  public:
    // The client id is kept so deviceCount() can leave this client's own ports out. If the encoder
    // cannot be made, m_encoder stays null and every send ends in MMSYSERR_INVALPARAM.
    explicit AlsaDriver(snd_seq_t* seq) : m_seq(seq) {
        snd_seq_set_client_name(m_seq, "Tonvel");
        m_self = snd_seq_client_id(m_seq);
        snd_midi_event_new(ENCODER_BUFFER, &m_encoder);
    }

    // Open handles are closed first because closePort() still needs m_seq, which is closed last.
    ~AlsaDriver() override {
        for (auto& [handle, port] : m_open) {
            closePort(port);
        }
        if (m_encoder != nullptr) {
            snd_midi_event_free(m_encoder);
        }
        snd_seq_close(m_seq);
    }

    // Rebuilds m_ports on each call: device ids are indexes into it, so an id from an earlier
    // count may name another port once clients come or go.
    std::uint32_t deviceCount() override {
        m_ports.clear();
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        // Clients and their ports come in ascending number order, which keeps the list stable.
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int clientId = snd_seq_client_info_get_client(client);
            if (clientId == m_self) {
                continue;
            }
            snd_seq_port_info_set_client(port, clientId);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                // A port must both take writes and allow subscription, since open() reaches it by
                // subscribing; ports marked not for export are hidden.
                const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                    continue;
                }
                m_ports.push_back({clientId, snd_seq_port_info_get_port(port),
                                   cutDeviceName(snd_seq_port_info_get_name(port))});
            }
        }
        return static_cast<std::uint32_t>(m_ports.size());
    }

    MidiResult productName(std::uint32_t deviceId, std::string& name) override {
        if (deviceId >= m_ports.size()) {
            return MMSYSERR_BADDEVICEID;
        }
        name = m_ports[deviceId].name;
        return MMSYSERR_NOERROR;
    }

    MidiResult open(MidiOutHandle& handle, std::uint32_t deviceId) override {
        // Zeroed first so a failed open leaves the caller no stale handle.
        handle = 0;
        if (deviceId >= m_ports.size()) {
            return MMSYSERR_BADDEVICEID;
        }
        const Destination& dest = m_ports[deviceId];
        // Each open gets a port of its own, readable by subscription, so what is sent through it
        // goes only to the destination connected below.
        const int own = snd_seq_create_simple_port(
            m_seq, "Tonvel", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (own < 0) {
            return openResult(own);
        }
        const int connected = snd_seq_connect_to(m_seq, own, dest.client, dest.port);
        if (connected < 0) {
            // Removes the port just made so a failed connect leaves nothing behind.
            snd_seq_delete_simple_port(m_seq, own);
            return openResult(connected);
        }
        // Handles start at 1 and only count up, so 0 never names an open port and a closed handle
        // is not handed out again.
        handle = m_nextHandle++;
        m_open[handle] = {own, dest.client, dest.port};
        return MMSYSERR_NOERROR;
    }

    MidiResult close(MidiOutHandle handle) override {
        const auto found = m_open.find(handle);
        if (found == m_open.end()) {
            return MMSYSERR_INVALHANDLE;
        }
        closePort(found->second);
        m_open.erase(found);
        return MMSYSERR_NOERROR;
    }

    MidiResult reset(MidiOutHandle handle) override {
        if (m_open.count(handle) == 0) {
            return MMSYSERR_INVALHANDLE;
        }
        // Sends All Notes Off, then All Sound Off, on each of the 16 channels; e.g. channel 3 gets
        // B3 7B 00 and then B3 78 00.
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            for (int controller : {CC_ALL_NOTES_OFF, CC_ALL_SOUND_OFF}) {
                shortMessage(handle, shortMessageWord(0xB0 | channel,
                                                      static_cast<std::uint8_t>(controller), 0));
            }
        }
        return MMSYSERR_NOERROR;
    }

    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override {
        const auto message = unpackShortMessage(word);
        return send(handle, message.bytes.data(), message.size);
    }

    MidiResult prepareHeader(MidiOutHandle handle, MidiHeader& header,
                             std::uint32_t /*size*/) override {
        if (m_open.count(handle) == 0) {
            return MMSYSERR_INVALHANDLE;
        }
        // Nothing needs locking or copying here; preparing only sets the flag that longMessage()
        // checks.
        header.flags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header,
                           std::uint32_t /*size*/) override {
        if (m_open.count(handle) == 0) {
            return MMSYSERR_INVALHANDLE;
        }
        if ((header.flags & MHDR_PREPARED) == 0) {
            return MIDIERR_UNPREPARED;
        }
        // Longer messages are refused before encoding, since the encoder holds a system-exclusive
        // message in a buffer of this size.
        if (header.data == nullptr || header.bufferLength > ENCODER_BUFFER) {
            return MMSYSERR_INVALPARAM;
        }
        return send(handle, header.data, header.bufferLength);
    }

  private:
    struct Destination {
        int client;
        int port;
        std::string name;
    };
    // own is this client's port; client and port name the destination, needed again to disconnect.
    struct OpenPort {
        int own;
        int client;
        int port;
    };

    void closePort(const OpenPort& port) {
        snd_seq_disconnect_to(m_seq, port.own, port.client, port.port);
        snd_seq_delete_simple_port(m_seq, port.own);
    }

    // Encodes into an event on the stack, sets this handle's port as source and its subscribers as
    // destination, and outputs it directly, past the output buffer and any queue. A
    // system-exclusive event points into the shared encoder's buffer, so it must go out before the
    // next encode.
    MidiResult send(MidiOutHandle handle, const std::uint8_t* bytes, std::size_t size) {
        const auto found = m_open.find(handle);
        if (found == m_open.end()) {
            return MMSYSERR_INVALHANDLE;
        }
        snd_seq_event_t event;
        if (m_encoder == nullptr || !encodeMidiMessage(m_encoder, bytes, size, event)) {
            return MMSYSERR_INVALPARAM;
        }
        snd_seq_ev_set_source(&event, found->second.own);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        return sendResult(snd_seq_event_output_direct(m_seq, &event));
    }

    snd_seq_t* m_seq;
    int m_self = -1;
    snd_midi_event_t* m_encoder = nullptr;
    std::vector<Destination> m_ports;
    // Keyed by the handles open() hands out; each entry is what closePort() needs.
    std::map<MidiOutHandle, OpenPort> m_open;
    MidiOutHandle m_nextHandle = 1;
};

}  // namespace

// The encoder keeps state between calls, so it is reset first; otherwise running status or a
// partial message from an earlier call would change how these bytes are read. Every byte must be
// used and a whole event made: the two bytes 90 3C of a three-byte note-on leave the type NONE and
// return false.
bool encodeMidiMessage(snd_midi_event_t* encoder, const std::uint8_t* bytes, std::size_t size,
                       snd_seq_event_t& event) {
    if (size == 0) {
        return false;
    }
    snd_midi_event_reset_encode(encoder);
    snd_seq_ev_clear(&event);
    const long used = snd_midi_event_encode(encoder, bytes, static_cast<long>(size), &event);
    return used == static_cast<long>(size) && event.type != SND_SEQ_EVENT_NONE;
}

std::unique_ptr<MidiOutDriver> makeAlsaDriver() {
    // Without a sequencer there is nothing to list, and nothing to say about it.
    if (::access(SEQUENCER_DEVICE, R_OK | W_OK) != 0) {
        return nullptr;
    }
    // Library error printing is silenced only around the open, so a failed open prints nothing,
    // then the default handler is restored.
    snd_lib_error_set_handler(&silentErrorHandler);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) {
        return nullptr;
    }
    return std::make_unique<AlsaDriver>(seq);
}

}  // namespace tonvel
