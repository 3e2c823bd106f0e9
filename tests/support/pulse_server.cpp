#include "support/pulse_server.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>

namespace tonvel::test {

PulseServer::PulseServer() {
    char pattern[] = "/tmp/tonvel-pulse-XXXXXX";
    m_dir = ::mkdtemp(pattern);
}

PulseServer::~PulseServer() {
    if (m_process) {
        m_process->stop(SIGTERM);
    }
    ::unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(m_dir);
}

bool PulseServer::start() {
    if (!onPath("pulseaudio") || !onPath("pactl") || !onPath("parec")) {
        m_failure = "PulseAudio is not installed (Debian: pulseaudio pulseaudio-utils)";
        return false;
    }
    ChildProcess::Options options;
    options.env = {{"HOME", m_dir}, {"XDG_RUNTIME_DIR", m_dir}, {"XDG_CONFIG_HOME", m_dir}};
    options.stderrPath = m_dir + "/pulseaudio.log";
    // No configuration of the machine's: only the modules named here, and no time limit. Audio
    // passes through shared memory, as on a desktop, not through the server's main loop.
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "-L",
            "module-null-sink sink_name=sink rate=44100", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native"},
        options);
    ::setenv("PULSE_SERVER", address().c_str(), 1);
    if (!waitUntil([&] { return pactl({"info"}).has_value() || !m_process->running(); },
                   std::chrono::seconds(15), std::chrono::milliseconds(100)) ||
        !m_process->running()) {
        m_failure = "the PulseAudio server did not start (see " + m_dir + "/pulseaudio.log)";
        return false;
    }
    return true;
}

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runCommand(argv, {{"PULSE_SERVER", address()}});
}

std::unique_ptr<ChildProcess> PulseServer::record(const std::string& rawPath) const {
    ChildProcess::Options options;
    options.env = {{"PULSE_SERVER", address()}};
    options.stdoutPath = rawPath;
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"parec", "-d", "sink.monitor", "--format=s16le", "--rate=44100",
                                 "--channels=1", "--latency-msec=20"},
        options);
}

}  // namespace tonvel::test
