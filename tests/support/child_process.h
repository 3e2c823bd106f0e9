#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tonvel::test {

/// A program the test starts and always stops: at destruction it gets SIGTERM, then SIGKILL.
class ChildProcess {
  public:
    struct Options {
        std::map<std::string, std::string> env;  // added to the test's own environment
        std::string stdoutPath;                  // empty: /dev/null
        std::string stderrPath;                  // empty: /dev/null
        std::string workingDirectory;
        int passFd = -1;  // a descriptor the child keeps open
        int uid = -1;     // run as this user (and its group of the same number)
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    /// Waits for the exit; the status, or nothing on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    /// Sends a signal and waits; SIGKILL after the time-out.
    void stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(3));

  private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

/// Runs a command to its end and returns what it printed; nothing when it failed.
std::optional<std::string> runCommand(const std::vector<std::string>& argv,
                                      const std::map<std::string, std::string>& env = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Polls a condition until it holds or the time runs out.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

/// True when an executable of that name is on the PATH.
bool onPath(const std::string& name);

}  // namespace tonvel::test

#include <thread>

template <typename Condition>
bool tonvel::test::waitUntil(Condition condition, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}
