#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>

namespace tonvel {

namespace {

constexpr std::array<int, 3> QUIT_SIGNALS{SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler may only do async-signal-safe things, and write() is one.
int g_wake[2] = {-1, -1};
// Lock-free, so a signal handler may set it.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void wakeEventLoop(int signal) {
    // The next one of these ends the program without waiting for the orderly close.
    ::signal(signal, SIG_DFL);
    g_requested.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), m_quit(std::move(quit)) {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
        }
        m_notifier->setEnabled(false);
        m_quit();
    });
    struct sigaction action {};
    action.sa_handler = &wakeEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : QUIT_SIGNALS) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool QuitSignals::requested() {
    return g_requested.load();
}

QuitSignals::~QuitSignals() {
    for (int signal : QUIT_SIGNALS) {
        ::signal(signal, SIG_DFL);
    }
    ::close(g_wake[0]);
    ::close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
}

}  // namespace tonvel
