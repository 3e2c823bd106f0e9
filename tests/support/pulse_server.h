#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonvel::test {

/// A PulseAudio server of the test's own with one null sink, "sink", in a folder of its own.
/// The test process talks to it through PULSE_SERVER, which start() sets; what plays can be
/// recorded from "sink.monitor".
class PulseServer {
  public:
    PulseServer();
    ~PulseServer();

    /// Starts the server and waits until it answers; false (with failure()) when it did not.
    bool start();
    const std::string& failure() const { return m_failure; }
    /// What a client needs in its environment to reach this server.
    std::string address() const { return "unix:" + m_dir + "/native"; }
    /// pactl's answer to the words given, or nothing.
    std::optional<std::string> pactl(const std::vector<std::string>& words) const;
    /// Starts recording the sink's monitor as 16-bit mono at 44.1 kHz into a raw file.
    std::unique_ptr<ChildProcess> record(const std::string& rawPath) const;

  private:
    std::string m_dir;
    std::string m_failure;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace tonvel::test
