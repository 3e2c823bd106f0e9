#pragma once

#include <memory>
#include <string>

#include "midi/backend.h"
#include "midi/jack/jack_client.h"
#include "midi/jack/jack_cycle.h"

namespace tonvel::jack {

/// The input: a client of our own with one input port connected from the chosen port. Its
/// real-time thread hands each event to the sink as it comes.
class InputConnection final : public MidiInputConnection {
  public:
    explicit InputConnection(MidiInputSink& sink) : m_cycle(sink) {}

    bool open(const std::string& source);

  private:
    InputCycle m_cycle;
    // Last, so that it goes first: the real-time thread touches the cycle until then.
    std::unique_ptr<Client> m_client;
};

}  // namespace tonvel::jack
