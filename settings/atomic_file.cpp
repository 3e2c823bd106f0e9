#include "settings/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace tonvel {

namespace {

// Linux's own limit on links followed in one path.
constexpr int MAX_LINKS = 40;
constexpr mode_t NEW_FILE_MODE = 0644;
constexpr std::string_view TEMPORARY_MARK = ".tmp-";

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

/// Our temporary files are "<name>.tmp-<pid>-XXXXXX"; earlier versions wrote "<name>.tmp-XXXXXX".
/// Those of a process that has ended were cut short by a kill or a crash.
bool staleTemporary(std::string_view entry, std::string_view file) {
    if (entry.size() <= file.size() + TEMPORARY_MARK.size() || !entry.starts_with(file) ||
        entry.substr(file.size(), TEMPORARY_MARK.size()) != TEMPORARY_MARK) {
        return false;
    }
    const std::string_view rest = entry.substr(file.size() + TEMPORARY_MARK.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) {
        return rest.size() == 6;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    return error == std::errc() && end == rest.data() + dash && rest.size() == dash + 7 &&
           pid > 0 && pid != ::getpid() && processGone(pid);
}

void removeStaleTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string file = nameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): a stream of this call's own, which glibc keeps apart
    while (const dirent* entry = ::readdir(dir)) {
        if (staleTemporary(entry->d_name, file)) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool writeReplacing(const std::string& target, const std::string& contents) {
    removeStaleTemporaries(target);
    std::string name =
        target + std::string(TEMPORARY_MARK) + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp makes the file for the owner alone; the settings keep the mode they had, or are an
    // ordinary file.
    struct stat old {};
    ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : NEW_FILE_MODE);
    const bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(name.c_str(), target.c_str()) != 0) {
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0) {
            return current;
        }
        target.resize(static_cast<std::size_t>(n));
        if (target.front() == '/') {
            current = target;
        } else {
            current = folderOf(current).append("/").append(target);
        }
    }
    return current;
}

bool replaceFileAtomically(const std::string& path, const std::string& contents) {
    const std::string target = followLinks(path);
    if (writeReplacing(target, contents)) {
        return true;
    }
    // A link into a folder that does not exist: rather than lose the settings, they take the
    // link's own place.
    struct stat folder {};
    return target != path && ::stat(folderOf(target).c_str(), &folder) != 0 &&
           writeReplacing(path, contents);
}

}  // namespace tonvel
