/*
 * Provides the JACK backend. One object lists destination input ports and source output ports and
 * keeps each list. It then opens a port by its index into the list last returned, so a listing
 * must come before an open for the index to mean anything.
 */
#include "midi/jack/jack_backend.h"

#include <string>
#include <vector>

#include "midi/jack/jack_client.h"
#include "midi/jack/jack_input.h"
#include "midi/jack/jack_output.h"
#include "midi/jack/jack_port_lister.h"

namespace tonvel::jack {

namespace {

class JackBackend final : public MidiBackend {
  public:
    // The lister starts its listing work here, ahead of the first listPorts() call.
    JackBackend() { m_lister.prefetch(); }

    std::vector<std::string> listPorts() override {
        m_ports = m_lister.list();
        return m_ports;
    }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        // An index past the kept listing is refused, including every index before any listing has
        // been made.
        if (port >= m_ports.size()) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        auto connection = std::make_unique<OutputConnection>();
        // The lister may hand over a client the server has already admitted.
        // OutputConnection::open falls back to opening a fresh client when there is none or it
        // fails.
        result = connection->open(m_ports[port], m_lister.takeKeptClient());
        return result == BackendResult::Done ? std::move(connection) : nullptr;
    }

    std::vector<std::string> listInputs() override {
        m_sources = m_sourceLister.list();
        return m_sources;
    }

    std::unique_ptr<MidiInputConnection> openInput(std::size_t port, MidiInputSink& sink) override {
        if (port >= m_sources.size()) {
            return nullptr;
        }
        auto connection = std::make_unique<InputConnection>(sink);
        return connection->open(m_sources[port]) ? std::move(connection) : nullptr;
    }

  private:
    // Declared first, so libjack's error and info output is silenced before the listers are
    // constructed and prefetch runs.
    QuietJack m_quiet;
    PortLister m_lister{JackPortIsInput};
    PortLister m_sourceLister{JackPortIsOutput};
    std::vector<std::string> m_ports;
    std::vector<std::string> m_sources;
};

}  // namespace

std::unique_ptr<MidiBackend> makeBackend(const BackendConfig& /*config*/) {
    return std::make_unique<JackBackend>();
}

}  // namespace tonvel::jack
