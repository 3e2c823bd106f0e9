#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tonvel {

/// One Tonvel a user: the first start takes a lock in a folder only its user can enter and
/// listens on a local socket there; a later start hands its request (the files it names, or none
/// to bring the window forward) to it and ends, so that two never fight for the device.
///
/// A plain AF_UNIX socket under a QSocketNotifier, not Qt Network's local socket: that library
/// would bring nine more libraries into every start, Kerberos among them.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        First,       // this start is the running Tonvel and listens for later ones
        HandedOver,  // a running Tonvel took the request: this start ends
        Alone,       // neither could be done (no private folder, a Tonvel that did not answer)
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Becomes the running Tonvel in `folder`, or hands `request` to the one that is. The folder
    /// must be a directory (not a link) of this user's that no one else can enter; a socket left
    /// by a Tonvel that ended without closing it is taken over.
    Role start(const std::string& folder, const std::vector<std::string>& request);

    /// Receives each later start's request, in order; those that came before it is set wait.
    void onRequest(std::function<void(const std::vector<std::string>&)> receive);

    /// The user's folder for it: $XDG_RUNTIME_DIR, or /tmp/tonvel-<uid> (made private) where
    /// that is not set; none where neither is safe.
    static std::optional<std::string> userFolder();

  private:
    void accept();
    void readFrom(int fd);
    void deliver(const std::vector<std::string>& request);

    int m_lock = -1;
    int m_listener = -1;
    std::string m_socketPath;
    QSocketNotifier* m_notifier = nullptr;
    /// The connections being read, with what each has sent so far.
    std::map<int, std::pair<QSocketNotifier*, std::string>> m_connections;
    std::function<void(const std::vector<std::string>&)> m_receive;
    std::vector<std::vector<std::string>> m_waiting;
};

}  // namespace tonvel
