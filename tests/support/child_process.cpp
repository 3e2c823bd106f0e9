#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tonvel::test {

namespace {

/// Opens the file (/dev/null when there is none) as the descriptor.
void redirect(int fd, const char* path) {
    const int target = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (target >= 0) {
        ::dup2(target, fd);
        ::close(target);
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    // Everything the child needs is made here. The child is started with vfork: the test's
    // process is not copied, so a real-time thread of its own (a sound output under test) never
    // waits for the copy nor for the pages it then writes. Until it runs the program it shares
    // the test's memory, so it only makes system calls.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        variables.emplace(text.substr(0, equals),
                          equals == std::string::npos ? std::string() : text.substr(equals + 1));
    }
    for (const auto& [name, value] : options.env) {
        variables[name] = value;
    }
    std::vector<std::string> texts;
    texts.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        texts.push_back(name + "=" + value);
    }
    std::vector<char*> environment;
    for (std::string& text : texts) {
        environment.push_back(text.data());
    }
    environment.push_back(nullptr);
    const char* out = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath.c_str();
    const char* err = options.stderrPath.empty() ? "/dev/null" : options.stderrPath.c_str();
    const char* directory =
        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const long uid = options.uid;
    const int passFd = options.passFd;

    m_pid = ::vfork();
    if (m_pid == 0) {
        // The child: its own process group, so that stopping it stops what it starts, and it ends
        // with the test, even one killed at its time-out, never outliving it as an orphan.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        redirect(1, out);
        redirect(2, err);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != passFd) {
                ::close(fd);
            }
        }
        // The bare system calls: the C library's would change the user of every thread it
        // knows, which here are the test's.
        if (uid >= 0 && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                         ::syscall(SYS_setgid, uid) != 0 || ::syscall(SYS_setuid, uid) != 0)) {
            ::_exit(125);
        }
        if (directory != nullptr && ::chdir(directory) != 0) {
            ::_exit(126);
        }
        ::execvpe(args[0], args.data(), environment.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        stop(SIGTERM);
    }
}

bool ChildProcess::running() {
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && !m_reaped) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return status;
        }
        if (done < 0 || std::chrono::steady_clock::now() > end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped) {
        return;
    }
    ::kill(-m_pid, signal);
    ::kill(m_pid, signal);
    if (!wait(timeout)) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::optional<std::string> runCommand(const std::vector<std::string>& argv,
                                      const std::map<std::string, std::string>& env,
                                      std::chrono::milliseconds timeout) {
    char path[] = "/tmp/tonvel-command-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    std::optional<int> status;
    {
        ChildProcess child(argv, {env, path, "", "", -1});
        status = child.wait(timeout);
        if (!status) {
            child.stop(SIGKILL);
        }
    }
    std::ifstream in(path);
    std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(path);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::nullopt;
    }
    return out;
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace tonvel::test
