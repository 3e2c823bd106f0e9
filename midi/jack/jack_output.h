#pragma once

#include <jack/jack.h>

#include <memory>
#include <string>

#include "midi/backend.h"
#include "midi/jack/jack_client.h"
#include "midi/jack/jack_cycle.h"

namespace tonvel::jack {

/// One open device: a client of our own with one output port connected to the chosen port.
class OutputConnection final : public MidiConnection {
  public:
    OutputConnection();
    ~OutputConnection() override;

    /// Opens through `admitted`, a client of ours the server has already taken in (when there
    /// is one), else through a client opened now.
    BackendResult open(const std::string& destination, std::unique_ptr<Client> admitted);

    bool alive() const override { return !serverGone(); }

    /// Queues a message for the next period. A server that went away, or a queue the server
    /// no longer empties, is not ready.
    BackendResult send(std::span<const std::uint8_t> message) override;
    /// Queues a message for the period that holds its due time, at its frame there.
    BackendResult sendAt(std::span<const std::uint8_t> message, MidiClock::time_point due) override;
    std::chrono::nanoseconds lead() const override;
    /// What the process callback found in the last period; sendAt() reads due times with it
    /// until the next call.
    std::chrono::nanoseconds clockBehind() override;

  private:
    bool serverGone() const { return m_client == nullptr || m_client->gone(); }
    BackendResult activate();

    std::unique_ptr<Client> m_client;
    OutputCycle m_cycle;
    // The sender's.
    std::int64_t m_behind = 0;      // as clockBehind() last answered
    std::uint64_t m_lastTimed = 0;  // due times never go back
};

}  // namespace tonvel::jack
