/*
 * Opens the input side: its own client, one input port and the cycle attached to it. After
 * activation, the chosen source port is connected into that input port.
 */
#include "midi/jack/jack_input.h"

namespace tonvel::jack {

bool InputConnection::open(const std::string& source) {
    m_client = Client::open(INPUT_CLIENT_NAME);
    if (m_client == nullptr) {
        return false;
    }
    jack_client_t* client = m_client->get();
    jack_port_t* port =
        jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) {
        return false;
    }
    m_cycle.attach(port);
    jack_set_process_callback(client, &InputCycle::process, &m_cycle);
    // Server loss reaches the sink through InputCycle::shutdown as a lost() call.
    m_client->onGone(&InputCycle::shutdown, &m_cycle);
    // The connection is made only after activation succeeds; either failure makes the open report
    // false.
    return jack_activate(client) == 0 &&
           jack_connect(client, source.c_str(), jack_port_name(port)) == 0;
}

}  // namespace tonvel::jack
