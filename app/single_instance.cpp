#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace tonvel {

namespace {

constexpr const char* SOCKET_NAME = "/tonvel.socket";
constexpr const char* LOCK_NAME = "/tonvel.lock";
// A request is a few paths; anything longer is not one.
constexpr std::size_t REQUEST_LIMIT = std::size_t{64} * 1024;
constexpr std::size_t CONNECTION_LIMIT = 8;
// The Tonvel that holds the lock listens a moment after taking it; one that has not answered in
// this time is passed over, and this start runs on its own.
constexpr auto ANSWER_TIME = std::chrono::seconds(2);
constexpr auto RETRY = std::chrono::milliseconds(50);

/// A directory of this user's, not a link, that no one else may enter.
bool privateFolder(const std::string& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

/// Whether the other end of a connection runs as this user.
bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

/// A request on the wire: each entry followed by a NUL, which no path holds.
std::string encode(const std::vector<std::string>& request) {
    std::string bytes;
    for (const std::string& entry : request) {
        bytes += entry;
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::string> decode(const std::string& bytes) {
    std::vector<std::string> request;
    std::size_t start = 0;
    for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        request.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return request;
}

/// True when a Tonvel of this user listens at the path and took the request whole.
bool handOver(const sockaddr_un& address, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                sameUser(fd);
    for (std::size_t done = 0; sent && done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        sent = n > 0;
        done += sent ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return sent;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    for (const auto& [fd, connection] : m_connections) {
        ::close(fd);
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lock >= 0) {
        ::close(m_lock);  // the next start may take over from here
    }
}

std::optional<std::string> SingleInstance::userFolder() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start, before any thread
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime);
    }
    const std::string folder = "/tmp/tonvel-" + std::to_string(::geteuid());
    // One that is there already is taken only where it is this user's own and private.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    return folder;
}

SingleInstance::Role SingleInstance::start(const std::string& folder,
                                           const std::vector<std::string>& request) {
    const auto address = addressOf(folder + SOCKET_NAME);
    if (!address || !privateFolder(folder)) {
        return Role::Alone;
    }
    const std::string lockPath = folder + LOCK_NAME;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        return Role::Alone;
    }
    const std::string bytes = encode(request);
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIME;
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another Tonvel runs, or has just started and listens in a moment.
        if (handOver(*address, bytes)) {
            ::close(lock);
            return Role::HandedOver;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(lock);
            return Role::Alone;
        }
        std::this_thread::sleep_for(RETRY);
    }
    // The lock is this start's: a socket there was left by a Tonvel that ended without closing.
    m_socketPath = address->sun_path;
    ::unlink(m_socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listener, static_cast<int>(CONNECTION_LIMIT)) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        ::close(lock);
        return Role::Alone;
    }
    m_lock = lock;
    m_listener = listener;
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { accept(); });
    return Role::First;
}

void SingleInstance::onRequest(std::function<void(const std::vector<std::string>&)> receive) {
    m_receive = std::move(receive);
    for (const auto& request : std::exchange(m_waiting, {})) {
        m_receive(request);
    }
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;  // none waiting, or none can be taken now: the notifier comes back
        }
        if (!sameUser(fd) || m_connections.size() >= CONNECTION_LIMIT) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_connections.emplace(fd, std::make_pair(notifier, std::string()));
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
    }
}

void SingleInstance::readFrom(int fd) {
    auto& [notifier, bytes] = m_connections.at(fd);
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
        bytes.append(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (bytes.size() > REQUEST_LIMIT) {
            break;
        }
    }
    if (n < 0 && errno == EAGAIN) {
        return;  // more to come
    }
    // The end of the request; one cut short or too long is no request.
    const bool whole = n == 0 && bytes.size() <= REQUEST_LIMIT;
    const std::string request = std::move(bytes);
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(fd);
    m_connections.erase(fd);
    if (whole) {
        deliver(decode(request));
    }
}

void SingleInstance::deliver(const std::vector<std::string>& request) {
    if (m_receive) {
        m_receive(request);
    } else {
        m_waiting.push_back(request);
    }
}

}  // namespace tonvel
