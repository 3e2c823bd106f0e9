/*
 * Runs the built program end to end on a private desktop. A temporary folder holds a copy of the
 * executable; an Xvfb display and a JACK server come up, with jack_midi_dump recording into
 * dump.txt, and optionally openbox; then the program itself starts under a controlled environment.
 * Tests drive it from outside with xdotool commands and raw X client messages, and read back the
 * MIDI it sent by parsing dump.txt. startServices must run first, since it sets the display and
 * the JACK server name that the window manager, the program and every xdotool call use. The
 * destructor stops the processes roughly in reverse order and deletes the folder.
 */
#include "support/e2e_session.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef TONVEL_EXECUTABLE
#error "TONVEL_EXECUTABLE names the built program"
#endif

namespace tonvel::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

E2ESession::E2ESession() {
    char pattern[] = "/tmp/tonvel-e2e-XXXXXX";
    // mkdtemp fills in the X's with a unique name and creates the folder with access for its owner
    // only, which is why permissions are added below.
    m_dir = ::mkdtemp(pattern);
    // Readable by a program the session runs as another user.
    fs::permissions(m_dir,
                    fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                        fs::perms::group_exec,
                    fs::perm_options::add);
    // This copy is what startProgram runs unless a Launch names another executable.
    fs::copy_file(TONVEL_EXECUTABLE, path("tonvel"));
#ifdef TONVEL_SYNTH_MODULE
    // The built-in synthesizer's module goes where the program looks for it: beside it.
    fs::copy_file(TONVEL_SYNTH_MODULE, path(fs::path(TONVEL_SYNTH_MODULE).filename().string()));
#endif
}

E2ESession::~E2ESession() {
    // JACK's clients end with SIGINT, the way they close properly (the program closes like its
    // window): a client killed otherwise can leave the --sync server stuck, to be killed after a
    // long wait, and its row left in the machine's table of servers.
    if (m_program) {
        // stop() allows 10 s after SIGINT before it sends SIGKILL to the program and its process
        // group.
        m_program->stop(SIGINT, std::chrono::seconds(10));
    }
    m_windowManager.reset();
    // jack_midi_dump is a JACK client too, so it is stopped with SIGINT before its server.
    if (m_dump) {
        m_dump->stop(SIGINT);
    }
    m_jack.stop();
    // The X server goes after every X client has been stopped.
    m_xserver.reset();
    std::error_code ignored;
    // remove_all with an error_code reports a failure there instead of throwing from the
    // destructor.
    fs::remove_all(m_dir, ignored);
}

// Returns a message naming the first required tool missing from PATH, or an empty string when all
// are present; openbox is not checked here.
std::string E2ESession::missingTools() {
    for (const char* tool : {"Xvfb", "xdotool", "jackd", "jack_midi_dump"}) {
        if (!onPath(tool)) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}

bool E2ESession::startServices(int jackPeriod) {
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    // fds[1] is the one descriptor Xvfb keeps open; the test's copy is closed right after, so the
    // read end sees end of file if Xvfb exits without writing.
    m_xserver = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp",
                                 // No reset when the last client goes: a program started
                                 // right after a kill would find no server.
                                 "-noreset"},
        ChildProcess::Options{{}, "", "", "", fds[1]});
    ::close(fds[1]);
    // Reads one byte at a time until a newline, end of file or 10 s without data: "99\n" gives the
    // display ":99".
    pollfd wait{fds[0], POLLIN, 0};
    std::string number;
    while (::poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        m_failure = "the X server did not start";
        return false;
    }
    m_display = ":" + number;

    // The period is set before start(), which launches the server.
    m_jack.setPeriodFrames(jackPeriod);
    if (!m_jack.start()) {
        m_failure = "the JACK server " + m_jack.name() + " did not start (see /tmp/" +
                    m_jack.name() + ".log)";
        return false;
    }
    // Success also needs the MIDI dump's port to appear.
    return startDump();
}

bool E2ESession::startDump() {
    // Each start of jack_midi_dump reopens dump.txt truncated, so received() then sees only what
    // came after that start.
    m_dump = std::make_unique<ChildProcess>(
        std::vector<std::string>{"jack_midi_dump"},
        ChildProcess::Options{
            {{"JACK_DEFAULT_SERVER", m_jack.name()}}, path("dump.txt"), "", "", -1});
    // Polls every 20 ms for up to 10 s.
    if (!waitUntil([] { return jackAnswers(DUMP_PORT); }, std::chrono::seconds(10))) {
        m_failure = "jack_midi_dump's port did not appear";
        return false;
    }
    return true;
}

bool E2ESession::restartJack() {
    // The dump client is killed and dropped before its server; then a new server and a new dump
    // are started, so dump.txt starts empty again.
    m_dump->stop(SIGKILL);
    m_dump.reset();
    m_jack.kill();
    if (!m_jack.start()) {
        m_failure = "the JACK server " + m_jack.name() + " did not start again";
        return false;
    }
    return startDump();
}

bool E2ESession::startWindowManager() {
    // openbox runs on the session's display, with HOME and its working directory set to the
    // session folder.
    m_windowManager = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openbox"},
        ChildProcess::Options{{{"DISPLAY", m_display}, {"HOME", m_dir}}, "", "", m_dir, -1});
    // A window manager owns the screen's WM_S0 selection once it runs.
    return waitUntil(
        [&] {
            // A fresh connection on each poll; None as the owner means no window manager has taken
            // the screen yet.
            Display* x = XOpenDisplay(m_display.c_str());
            if (x == nullptr) {
                return false;
            }
            const bool owned = XGetSelectionOwner(x, XInternAtom(x, "WM_S0", False)) != None;
            XCloseDisplay(x);
            return owned;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
}

// Writes tonvel.ini byte for byte, replacing any earlier content; readSettings reads back the same
// file.
void E2ESession::writeSettings(const std::string& text) {
    std::ofstream(path("tonvel.ini"), std::ios::binary) << text;
}

std::string E2ESession::readSettings() const {
    return slurp(path("tonvel.ini"));
}

bool E2ESession::startProgram(const Launch& launch) {
    m_window.clear();
    // Entries of launch.env replace these defaults by name, so a test can change LANG or add
    // variables.
    std::map<std::string, std::string> env{{"DISPLAY", m_display},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"JACK_DEFAULT_SERVER", m_jack.name()},
                                           {"XDG_CONFIG_HOME", path("config")},
                                           {"XDG_STATE_HOME", path("state")},
                                           {"XDG_RUNTIME_DIR", m_dir},
                                           // The program's own Japanese, which the tests read.
                                           {"LANG", "C.UTF-8"},
                                           {"LC_ALL", ""},
                                           {"LANGUAGE", ""}};
    for (const auto& [name, value] : launch.env) {
        env[name] = value;
    }
    // Standard output and errors both go to tonvel.log, which programLog reads; the program runs
    // in the session folder.
    ChildProcess::Options options{env, path("tonvel.log"), path("tonvel.log"), m_dir, -1};
    options.uid = launch.uid;
    std::vector<std::string> command{launch.executable.empty() ? path("tonvel")
                                                               : launch.executable};
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    m_program = std::make_unique<ChildProcess>(command, options);
    // Without waitForWindow the result only tells that the process has not exited yet.
    if (!launch.waitForWindow) {
        return m_program->running();
    }
    // Boxes shown at start are dismissed one at a time, each taken as the first box found; a box
    // that does not show within 30 s fails the start.
    for (int box = 1; box <= launch.boxes; ++box) {
        std::string shown;
        if (!waitUntil(
                [&] {
                    const auto boxes = shownBoxes();
                    shown = boxes.empty() ? std::string() : boxes.front();
                    return !shown.empty();
                },
                std::chrono::seconds(30), std::chrono::milliseconds(100))) {
            std::fprintf(stderr, "box %d of %d did not show\n", box, launch.boxes);
            return false;
        }
        // On a busy machine a box can show before the window manager has given it the
        // keyboard, and a Return then goes nowhere: it is given the keyboard first, and Return
        // goes again while it stays.
        auto stays = [&] {
            const auto boxes = shownBoxes();
            return std::find(boxes.begin(), boxes.end(), shown) != boxes.end();
        };
        bool closed = false;
        // Up to three rounds of focus, pointer move and Return, each allowing 5 s for the box to
        // go.
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            if (xdotool({"windowfocus", "--sync", shown}) && xdotool({"mousemove", "640", "400"})) {
                xdotool({"key", "Return"});
            }
            closed = waitUntil([&] { return !stays(); }, std::chrono::seconds(5));
        }
        if (!closed) {
            std::fprintf(stderr, "box %d of %d did not close on Return\n", box, launch.boxes);
            return false;
        }
    }
    // The wait also ends when the program exits; m_window then stays empty and the start fails.
    const bool appeared = waitUntil(
        [&] {
            const auto found =
                runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Tonvel$"},
                           {{"DISPLAY", m_display}});
            if (found && !found->empty()) {
                m_window = found->substr(0, found->find('\n'));
            }
            return !m_window.empty() || !m_program->running();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
    // Success needs the main window both found and focused.
    return appeared && !m_window.empty() && xdotool({"windowfocus", "--sync", m_window});
}

std::vector<std::string> E2ESession::shownBoxes() const {
    // A box is a window with the program's own title; the toolkit also maps a 1 x 1 window of
    // that name, which is not one, and xdotool's search, which ignores case, finds the main
    // window "Tonvel" too.
    const auto found = runCommand({"xdotool", "search", "--onlyvisible", "--name", "^tonvel$"},
                                  {{"DISPLAY", m_display}});
    std::istringstream ids(found.value_or(""));
    std::vector<std::string> boxes;
    std::string id;
    while (ids >> id) {
        const auto name = runCommand({"xdotool", "getwindowname", id}, {{"DISPLAY", m_display}});
        const auto shape =
            runCommand({"xdotool", "getwindowgeometry", "--shell", id}, {{"DISPLAY", m_display}});
        // The name must match exactly, in case too, and the width must not be 1: "WIDTH=1" in
        // xdotool's shell output marks the small window.
        if (name == "tonvel\n" && shape && shape->find("WIDTH=1\n") == std::string::npos) {
            boxes.push_back(id);
        }
    }
    return boxes;
}

// Polls every 100 ms; each poll runs xdotool once for the search and twice for each window found.
bool E2ESession::waitForBox(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return !shownBoxes().empty(); }, timeout,
                     std::chrono::milliseconds(100));
}

// Only the first box is focused. All keys go into one xdotool key call, so they are typed in
// order, and any failure returns false.
bool E2ESession::pressInBox(const std::vector<std::string>& keys) {
    const auto boxes = shownBoxes();
    if (boxes.empty() || !xdotool({"windowfocus", "--sync", boxes.front()})) {
        return false;
    }
    std::vector<std::string> args{"key"};
    args.insert(args.end(), keys.begin(), keys.end());
    return xdotool(args);
}

// The title is placed between ^ and $, so only whole names match; the result is the first window
// id, or empty when no such window is visible.
std::string E2ESession::findWindow(const std::string& title) const {
    const auto found =
        runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                   {{"DISPLAY", m_display}});
    return found ? found->substr(0, found->find('\n')) : std::string();
}

pid_t E2ESession::programPid() const {
    return m_program ? m_program->pid() : -1;
}

// The signal goes to the program's process only, not to its group; the result is the raw waitpid
// status, or nothing after 20 s.
std::optional<int> E2ESession::signalProgram(int signal) {
    ::kill(m_program->pid(), signal);
    return m_program->wait(std::chrono::seconds(20));
}

bool E2ESession::requestClose() {
    Display* x = XOpenDisplay(m_display.c_str());
    if (x == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Asks the main window to close the way a window manager's close button does, with
    // WM_DELETE_WINDOW in a WM_PROTOCOLS message; m_window must hold the decimal id that
    // startProgram found.
    event.xclient.window = static_cast<Window>(std::stoul(m_window));
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    // True once the message is sent, not once the program has closed.
    return true;
}

// Sends the close request, then waits up to 20 s for the program to exit and returns its wait
// status.
std::optional<int> E2ESession::closeMainWindow() {
    if (!requestClose()) {
        return std::nullopt;
    }
    return m_program->wait(std::chrono::seconds(20));
}

bool E2ESession::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Success means xdotool exited with status 0, since runCommand gives nothing otherwise; its
    // output is dropped.
    return runCommand(argv, {{"DISPLAY", m_display}}).has_value();
}

// Coordinates are relative to the main window, and button 1 is clicked after the move.
bool E2ESession::click(int x, int y) {
    return xdotool(
        {"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1"});
}

std::vector<std::string> E2ESession::received() const {
    // Lines look like "   0: 90 3c 64 note on  (channel  0): ...": the bytes stop at the first
    // word that is not two hexadecimal digits.
    std::vector<std::string> messages;
    // The whole file is read again on each call.
    std::istringstream in(slurp(path("dump.txt")));
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(colon + 1));
        std::string word;
        std::string message;
        // For "   0: 90 3c 64 note on" this collects "90 3C 64"; the word "note" ends the bytes.
        while (words >> word && word.size() == 2 && std::isxdigit(word[0]) &&
               std::isxdigit(word[1])) {
            for (char& c : word) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            message += (message.empty() ? "" : " ") + word;
        }
        // Lines that hold no hexadecimal bytes add nothing.
        if (!message.empty()) {
            messages.push_back(message);
        }
    }
    return messages;
}

// Reads and parses dump.txt again on every 20 ms poll, until at least count messages have been
// recorded.
bool E2ESession::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return received().size() >= count; }, timeout);
}

// Holds both output streams of the last started program.
std::string E2ESession::programLog() const {
    return slurp(path("tonvel.log"));
}

}  // namespace tonvel::test
