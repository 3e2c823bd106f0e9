#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tonvel {

/// Ends the program the orderly way when the system asks it to (SIGTERM at a logout or from
/// kill, SIGINT from Ctrl-C in a terminal, SIGHUP when the terminal goes): the handler only
/// wakes the event loop, which then runs `quit` as if the user had closed the main window. A
/// second signal while that runs ends the program at once, as the signal alone would.
class QuitSignals : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    /// Whether one of the signals has come, from the moment it came: before the event loop runs
    /// `quit`, and from any thread.
    static bool requested();

  private:
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace tonvel
