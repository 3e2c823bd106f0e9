// One Tonvel a user: the first start listens, a later one hands its files over and ends, and
// neither a socket left by a crash nor a folder others can reach gets in the way or lets them in.
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace tonvel {
namespace {

using Request = std::vector<std::string>;
using Role = SingleInstance::Role;

class OneTonvel : public ::testing::Test {
  protected:
    std::string folder() const { return m_dir.path().toStdString(); }
    /// Lets the event loop run until `first` has had `count` requests.
    void receive(std::size_t count) { QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, 5000); }
    void listen(SingleInstance& first) {
        first.onRequest([this](const Request& request) { received.push_back(request); });
    }

    QTemporaryDir m_dir;  // made for this user alone, as $XDG_RUNTIME_DIR is
    std::vector<Request> received;
};

TEST_F(OneTonvel, ALaterStartHandsItsFilesToTheFirstInTheirOrder) {
    SingleInstance first;
    ASSERT_EQ(first.start(folder(), {}), Role::First);
    const Request requests[] = {
        {"/music/song.mid"},
        {"/scales/werck3.scl", "/scales/werck3.kbm"},
        {},  // no file: bring the window forward
        {"/a folder/ünïcode ファイル.mid"},
    };
    // Those that come while the windows are still being made wait for them.
    SingleInstance early;
    EXPECT_EQ(early.start(folder(), requests[0]), Role::HandedOver);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_TRUE(received.empty());
    listen(first);
    receive(1);
    for (std::size_t i = 1; i < std::size(requests); ++i) {
        SingleInstance later;
        EXPECT_EQ(later.start(folder(), requests[i]), Role::HandedOver) << i;
        receive(i + 1);
    }
    EXPECT_EQ(received, std::vector<Request>(std::begin(requests), std::end(requests)));
}

TEST_F(OneTonvel, TheSocketOfATonvelThatEndedIsTakenOver) {
    const std::string socketPath = folder() + "/tonvel.socket";
    {
        // Killed while it ran: the socket stays, nobody listens and nobody holds the lock.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    {
        SingleInstance first;
        ASSERT_EQ(first.start(folder(), {}), Role::First);
        listen(first);
        SingleInstance later;
        EXPECT_EQ(later.start(folder(), {"/x.mid"}), Role::HandedOver);
        receive(1);
    }
    // Closed the orderly way: nothing left behind, and the next start is the first again.
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    SingleInstance next;
    EXPECT_EQ(next.start(folder(), {}), Role::First);
}

TEST_F(OneTonvel, AFolderOthersCanReachIsNotUsedAndASilentHolderIsPassedOver) {
    // Open to others, or a link: another user could listen there or read the files named.
    const std::string open = folder() + "/open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const std::string mine = folder() + "/mine";
    std::filesystem::create_directory(mine);
    ::chmod(mine.c_str(), 0700);
    const std::string link = folder() + "/link";
    std::filesystem::create_directory_symlink(mine, link);
    for (const std::string& unsafe : {open, link, folder() + "/missing"}) {
        SingleInstance start;
        EXPECT_EQ(start.start(unsafe, {"/x.mid"}), Role::Alone) << unsafe;
        EXPECT_FALSE(std::filesystem::exists(unsafe + "/tonvel.socket")) << unsafe;
    }
    if (::geteuid() == 0) {
        // Another user's folder, however private.
        const std::string theirs = folder() + "/theirs";
        std::filesystem::create_directory(theirs);
        ::chmod(theirs.c_str(), 0700);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        SingleInstance start;
        EXPECT_EQ(start.start(theirs, {}), Role::Alone);
    }

    // A Tonvel that holds the lock but never listens (hung before its loop): after a moment
    // this start runs on its own rather than wait for ever.
    const int lock = ::open((mine + "/tonvel.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    SingleInstance start;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(start.start(mine, {"/x.mid"}), Role::Alone);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    ::close(lock);
}

}  // namespace
}  // namespace tonvel
