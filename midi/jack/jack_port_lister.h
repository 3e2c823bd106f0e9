#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/jack/jack_client.h"

namespace tonvel::jack {

/// The MIDI ports of the server's other clients of one direction, asked for on a thread of its own:
/// a server that does not answer holds up that thread alone, and the list comes back empty after
/// LIST_TIMEOUT. While such a listing is still waiting, the next ones do not ask again.
/// Asking costs a client of its own, which a server takes tens of milliseconds to admit: a listing
/// under way, or one that came back less than FRESH_FOR ago, answers the calls of that moment
/// (the start-up asks for the count, then for the names).
class PortLister {
  public:
    /// Input ports (JackPortIsInput: the devices) or output ports (the inputs' sources).
    explicit PortLister(unsigned long direction) : m_direction(direction) {}

    /// What the prefetch kept and no open took goes with the backend.
    ~PortLister() { takeKeptClient().reset(); }
    PortLister(const PortLister&) = delete;
    PortLister& operator=(const PortLister&) = delete;

    /// Starts a listing now, for a call soon after (the start-up's, while its windows are made).
    /// It asks through a client named as the output's and keeps it for KEEP_FOR, so that the
    /// start-up's device opens without waiting for the server to admit a second one; when the
    /// start-up opens another backend's device, nothing of ours stays with the server after that.
    void prefetch() { m_recent = start(m_direction, CLIENT_NAME); }

    /// The client the prefetch kept, while its listing is the one in use.
    std::unique_ptr<Client> takeKeptClient() {
        return m_recent && m_recent->done() ? m_recent->takeClient() : nullptr;
    }

    std::vector<std::string> list();

  private:
    static constexpr std::chrono::milliseconds FRESH_FOR{250};
    static constexpr std::chrono::seconds KEEP_FOR{3};

    class Listing {
      public:
        void finish(std::vector<std::string> ports, std::unique_ptr<Client> client);
        bool waitFor(std::chrono::seconds timeout);
        bool done();
        bool doneBefore(std::chrono::steady_clock::time_point moment);
        std::vector<std::string> ports();
        std::unique_ptr<Client> takeClient();
        /// Closes the kept client unless something takes it within `wait`.
        void letGoUnlessTaken(std::chrono::seconds wait);

      private:
        std::mutex m_mutex;
        std::condition_variable m_finished;
        bool m_done = false;
        std::chrono::steady_clock::time_point m_doneAt;
        std::vector<std::string> m_ports;
        std::unique_ptr<Client> m_client;  // kept for an open; closed with the listing
    };

    /// A listing through a client named `keptAs`, kept open, or through a probe of its own.
    static std::shared_ptr<Listing> start(unsigned long direction, const char* keptAs = nullptr);
    static std::vector<std::string> listNow(jack_client_t* probe, unsigned long direction);

    unsigned long m_direction;
    std::shared_ptr<Listing> m_recent;
    std::shared_ptr<Listing> m_stuck;
};

}  // namespace tonvel::jack
