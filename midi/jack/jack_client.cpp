/*
 * Wraps a JACK client of our own. It opens the client without starting a server and records the
 * server's shutdown in an atomic flag. It forwards the shutdown to a callback set through onGone,
 * and closes the client on destruction only while the server has not gone.
 */
#include "midi/jack/jack_client.h"

#include <string>
#include <string_view>

namespace tonvel::jack {

namespace {

void silent(const char* /*message*/) {}

}  // namespace

QuietJack::QuietJack() {
    jack_set_error_function(&silent);
    jack_set_info_function(&silent);
}

std::unique_ptr<Client> Client::open(const char* name) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (client == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Client> own(new Client(client));
    // The heap object's address stays fixed for its lifetime, so libjack can keep it as the
    // shutdown argument.
    jack_on_shutdown(client, &Client::shutdown, own.get());
    return own;
}

Client::~Client() {
    if (!gone()) {
        jack_client_close(m_client);
    }
}

void Client::shutdown(void* self) {
    auto* c = static_cast<Client*>(self);
    c->m_gone.store(true, std::memory_order_release);
    // The acquire load pairs with onGone's release store, so the argument stored before it is the
    // one passed.
    if (const GoneCall call = c->m_call.load(std::memory_order_acquire)) {
        call(c->m_argument.load(std::memory_order_relaxed));
    }
}

bool ownPort(const char* name) {
    const std::string_view port(name);
    // For "Tonvel-01:midi_out" the client part is "Tonvel-01", which starts with "Tonvel-". A name
    // without ':' is taken whole.
    const std::string_view client = port.substr(0, port.find(':'));
    return client == CLIENT_NAME || client.starts_with(std::string(CLIENT_NAME) + "-");
}

}  // namespace tonvel::jack
