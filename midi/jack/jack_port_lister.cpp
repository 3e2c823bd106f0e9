/*
 * Lists the server's MIDI ports of one direction on a detached thread, so that list() waits at
 * most LIST_TIMEOUT for the answer. A Listing is shared between that thread and the PortLister.
 * The thread calls finish() once under the Listing's mutex, then, for a kept client,
 * letGoUnlessTaken. list(), takeKeptClient and the destructor read the same Listing through that
 * mutex. A listing that times out is parked in m_stuck, and list() starts no new one until it
 * finishes. A finished listing younger than FRESH_FOR is reused instead of asking again.
 */
#include "midi/jack/jack_port_lister.h"

#include <cstdio>
#include <thread>
#include <utility>

namespace tonvel::jack {

namespace {

// A server that does not answer (stopped, or stuck after a client of its died) must not hold the
// window up for ever.
constexpr std::chrono::seconds LIST_TIMEOUT{2};

}  // namespace

std::vector<std::string> PortLister::list() {
    // While a timed-out listing's thread still waits on the server, every call returns empty at
    // once and starts no other thread or client.
    if (m_stuck && !m_stuck->done()) {
        return {};
    }
    // A stuck listing that has since finished is dropped unread; m_recent is empty after a
    // timeout, so a fresh listing starts below.
    m_stuck.reset();
    // doneBefore is false for a listing still under way, so that one is waited on rather than
    // replaced. For a finished one, e.g. done 100 ms ago it is reused; done 300 ms ago a new
    // listing starts.
    if (!m_recent || m_recent->doneBefore(std::chrono::steady_clock::now() - FRESH_FOR)) {
        m_recent = start(m_direction);
    }
    if (!m_recent->waitFor(LIST_TIMEOUT)) {
        // Moving the listing out leaves m_recent null, so the next call that finds m_stuck done
        // asks the server again.
        m_stuck = std::move(m_recent);
        std::fprintf(stderr,
                     "tonvel: the JACK server did not answer within %lld s; its ports are "
                     "not listed\n",
                     static_cast<long long>(LIST_TIMEOUT.count()));
        return {};
    }
    return m_recent->ports();
}

// Results, client and time are set together under the lock, so a reader never sees m_done without
// the ports; notify_all wakes both waitFor and letGoUnlessTaken.
void PortLister::Listing::finish(std::vector<std::string> ports, std::unique_ptr<Client> client) {
    const std::lock_guard lock(m_mutex);
    m_ports = std::move(ports);
    m_client = std::move(client);
    m_done = true;
    m_doneAt = std::chrono::steady_clock::now();
    m_finished.notify_all();
}

bool PortLister::Listing::waitFor(std::chrono::seconds timeout) {
    std::unique_lock lock(m_mutex);
    // With the predicate, a timeout still returns true if finish() ran just before it.
    return m_finished.wait_for(lock, timeout, [this] { return m_done; });
}

bool PortLister::Listing::done() {
    const std::lock_guard lock(m_mutex);
    return m_done;
}

bool PortLister::Listing::doneBefore(std::chrono::steady_clock::time_point moment) {
    const std::lock_guard lock(m_mutex);
    return m_done && m_doneAt < moment;
}

std::vector<std::string> PortLister::Listing::ports() {
    const std::lock_guard lock(m_mutex);
    return m_ports;
}

std::unique_ptr<Client> PortLister::Listing::takeClient() {
    const std::lock_guard lock(m_mutex);
    // Null when the listing kept no client or it was already taken. The notify ends
    // letGoUnlessTaken's wait early, since its predicate becomes true.
    std::unique_ptr<Client> client = std::move(m_client);
    m_finished.notify_all();
    return client;
}

void PortLister::Listing::letGoUnlessTaken(std::chrono::seconds wait) {
    std::unique_ptr<Client> client;
    {
        std::unique_lock lock(m_mutex);
        // Ends when the client is taken or after `wait`; whatever is left is moved out and closed
        // by this thread.
        m_finished.wait_for(lock, wait, [this] { return m_client == nullptr; });
        client = std::move(m_client);
    }
    client.reset();  // the close waits on the server: not under the lock
}

std::shared_ptr<PortLister::Listing> PortLister::start(unsigned long direction,
                                                       const char* keptAs) {
    auto listing = std::make_shared<Listing>();
    // The thread holds its own shared_ptr, so the Listing stays valid even if the PortLister drops
    // or replaces it while the server is slow.
    std::thread([listing, direction, keptAs] {
        std::unique_ptr<Client> client = Client::open(keptAs != nullptr ? keptAs : "Tonvel-list");
        if (client == nullptr) {
            listing->finish({}, nullptr);
            return;
        }
        std::vector<std::string> ports = listNow(client->get(), direction);
        // A probe is closed before finish(), so nothing stays open; a kept client is handed to the
        // listing instead.
        if (keptAs == nullptr) {
            client.reset();
        }
        listing->finish(std::move(ports), std::move(client));
        if (keptAs != nullptr) {
            listing->letGoUnlessTaken(KEEP_FOR);
        }
    }).detach();
    return listing;
}

std::vector<std::string> PortLister::listNow(jack_client_t* probe, unsigned long direction) {
    std::vector<std::string> found;
    // No name pattern, only MIDI ports with the direction's flags. The NULL-terminated array is
    // freed with jack_free; a null result gives an empty list. Ports that ownPort matches are left
    // out.
    const char** ports = jack_get_ports(probe, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
    if (ports != nullptr) {
        for (const char** p = ports; *p != nullptr; ++p) {
            if (!ownPort(*p)) {
                found.emplace_back(*p);
            }
        }
        jack_free(ports);
    }
    return found;
}

}  // namespace tonvel::jack
