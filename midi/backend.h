#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tonvel {

/// How a backend's open or send ended. The driver above the backends gives each its result code
/// of the driver interface.
enum class BackendResult {
    Done,
    NoSuchPort,  // not in the last listing, or gone from the system since
    Busy,        // another program, or this one, holds the port
    NoMemory,
    NotReady,    // not now (a full queue, a server that went away); a later try may do
    BadMessage,  // a message the port cannot carry
    NoOutput,    // the system part the backend stands on is missing (no server, no sound output)
    Failed,      // anything else
};

/// What the backends are configured with: the settings file's section "synth", keys in lower
/// case.
struct BackendConfig {
    std::map<std::string, std::string> synth;
};

/// The clock a message's due time is given in.
using MidiClock = std::chrono::steady_clock;

/// One open connection to a port of a backend. Closing it is destroying it.
class MidiConnection {
  public:
    virtual ~MidiConnection() = default;
    /// Sends one whole message at once: a channel message of one to three bytes, or a system-
    /// exclusive message F0 ... F7.
    virtual BackendResult send(std::span<const std::uint8_t> message) = 0;
    /// Sends a message at its due time, placed there by the port's own clock (a JACK period's
    /// frame, a sequencer queue's timestamp, a synthesizer's samples). The due times of the
    /// messages sent this way never go back; what send() sends goes out at once beside them.
    /// A due time already past goes out at once. A backend without a clock of its own sends at
    /// once: its lead() is zero, so the caller waits for the due time first.
    virtual BackendResult sendAt(std::span<const std::uint8_t> message,
                                 MidiClock::time_point /*due*/) {
        return send(message);
    }
    /// How long before its due time a message should come to sendAt() to leave on time.
    virtual std::chrono::nanoseconds lead() const { return {}; }
    /// How far the port's own clock stands behind the steady clock: zero, or a little either
    /// way, until the port stood still for a while (a JACK server that missed its periods), and
    /// after that the more by the time it stood still. A sender that times its messages by the
    /// port's clock asks before each sendAt() and gives its due time as the steady moment the
    /// port's clock reaches it: the port reads that due time back with what it answered then.
    virtual std::chrono::nanoseconds clockBehind() { return {}; }
    /// The program choices a file is about to make (bank selects, program changes and each
    /// channel's first note-on, as message words in their order): a port that loads its
    /// instruments may load these now, before their time, and return when they are in. It may
    /// take long: never called under a lock that sends wait for.
    virtual void prepare(std::span<const std::uint32_t> /*programChoices*/) {}
    /// False once the connection can never reach its port again (its server went away): only a
    /// new open reaches the port then.
    virtual bool alive() const { return true; }
};

/// Where an open input delivers what it receives. Both calls may come on a real-time thread of
/// the backend's: they must neither block nor allocate.
class MidiInputSink {
  public:
    virtual ~MidiInputSink() = default;
    /// Bytes as they came in: whole messages, pieces of them, running status and all.
    virtual void receive(std::span<const std::uint8_t> bytes) = 0;
    /// The port went away (its program ended, or the server did); nothing more will come.
    virtual void lost() = 0;
};

/// One open input. Closing it is destroying it; after that the sink hears nothing more.
class MidiInputConnection {
  public:
    virtual ~MidiInputConnection() = default;
};

/// The system's MIDI inputs, over every backend that has some.
class MidiInputPorts {
  public:
    virtual ~MidiInputPorts() = default;
    /// The inputs present now, by name.
    virtual std::vector<std::string> listInputs() = 0;
    /// Opens an input of the last listing; nullptr when it cannot.
    virtual std::unique_ptr<MidiInputConnection> openInput(std::size_t input,
                                                           MidiInputSink& sink) = 0;
};

/// One kind of MIDI output of the system (the built-in synthesizer, the ALSA sequencer, JACK):
/// a list of ports and a way to open one. Everything else of the driver interface (handles,
/// prepared headers, the reset sweep) is done once above the backends.
class MidiBackend;

/// Builds a backend; nullptr when it cannot run on this machine. Each backend folder has one,
/// tonvel::<folder>::makeBackend, which the build lists.
using BackendFactory = std::unique_ptr<MidiBackend> (*)(const BackendConfig&);

class MidiBackend {
  public:
    virtual ~MidiBackend() = default;
    /// The ports present now, by name, in an order that stays the same while they do.
    virtual std::vector<std::string> listPorts() = 0;
    /// Opens a port of the last listing; nullptr, and the reason in `result`, when it cannot.
    virtual std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) = 0;

    /// The ports that play into others (a keyboard's, a sequencer's), by name; none where the
    /// backend has no inputs.
    virtual std::vector<std::string> listInputs() { return {}; }
    /// Connects to such a port of the last listing; nullptr when it cannot.
    virtual std::unique_ptr<MidiInputConnection> openInput(std::size_t /*port*/,
                                                           MidiInputSink& /*sink*/) {
        return nullptr;
    }
};

}  // namespace tonvel
