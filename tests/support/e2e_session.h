#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/jack_server.h"

namespace tonvel::test {

/// The real program as a user meets it: a copy of the built executable in a folder of its own
/// with its settings file, on an X server of its own (Xvfb), playing into a JACK server of its
/// own (dummy driver) where jack_midi_dump records what arrives. Everything started here is
/// stopped at the end.
class E2ESession {
  public:
    E2ESession();
    ~E2ESession();

    /// Why this machine cannot run the session (a missing program), or empty.
    static std::string missingTools();

    /// Xvfb, JACK and the recording port; false when one did not come up.
    bool startServices(int jackPeriod = 128);
    /// A window manager (openbox) on the session's display, framing the windows as a desktop
    /// does.
    bool startWindowManager();
    /// Kills the JACK server and the recording client (SIGKILL, as a crash ends them) and starts
    /// both again under the same names; false when they did not come back.
    bool restartJack();
    /// What went wrong in startServices().
    const std::string& failure() const { return m_failure; }
    void writeSettings(const std::string& text);
    std::string readSettings() const;
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    /// How the program is started: by default the copy in the session's folder, as the test's
    /// own user.
    struct Launch {
        std::string executable;
        /// The words after the program's name.
        std::vector<std::string> arguments;
        std::map<std::string, std::string> env;
        int uid = -1;
        /// Message boxes to close with Return before the main window shows.
        int boxes = 0;
        /// Wait for the main window; otherwise return once the program runs.
        bool waitForWindow = true;
    };
    /// Starts the program and waits for its main window; false when it never appeared.
    bool startProgram(const Launch& launch);
    bool startProgram() { return startProgram(Launch{}); }
    /// Waits until one of the program's message boxes shows.
    bool waitForBox(std::chrono::milliseconds timeout);
    /// Gives the first of the program's boxes the keyboard and presses the keys (xdotool's
    /// names) there; false when there is no box.
    bool pressInBox(const std::vector<std::string>& keys);
    /// The first shown window with this title, or empty.
    std::string findWindow(const std::string& title) const;
    /// Sends WM_DELETE_WINDOW to the main window, as a window manager does, and waits for the
    /// program to end; its exit status.
    std::optional<int> closeMainWindow();
    /// Sends WM_DELETE_WINDOW without waiting for the end.
    bool requestClose();
    /// The running program's process id.
    pid_t programPid() const;
    /// Sends the program a signal and waits for it to end; its exit status.
    std::optional<int> signalProgram(int signal);

    /// xdotool, on this session's display.
    bool xdotool(const std::vector<std::string>& args);
    /// Points in the main window's own coordinates.
    bool click(int x, int y);
    const std::string& window() const { return m_window; }
    const std::string& display() const { return m_display; }

    /// The messages jack_midi_dump has received so far, as "F0 41 ..." text.
    std::vector<std::string> received() const;
    /// Waits until at least `count` messages have arrived.
    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout);
    std::string programLog() const;
    JackServer& jack() { return m_jack; }

  private:
    /// The program's message boxes on the screen, by window id.
    std::vector<std::string> shownBoxes() const;
    bool startDump();

    std::string m_dir;
    std::string m_display;
    std::string m_window;
    std::string m_failure;
    JackServer m_jack;
    std::unique_ptr<ChildProcess> m_xserver;
    std::unique_ptr<ChildProcess> m_windowManager;
    std::unique_ptr<ChildProcess> m_dump;
    std::unique_ptr<ChildProcess> m_program;
};

/// The name of the recording port.
inline constexpr const char* DUMP_PORT = "midi-monitor:input";

}  // namespace tonvel::test
