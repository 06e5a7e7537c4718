// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/SingleInstance.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/System/ProcessLock.h"
#include "support/TestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

namespace vt {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *instance;
}

// The later launch's hand-over on a thread of its own, while this thread runs the events that
// answer it, as the running instance's event loop does.
bool handOverWhileServing(const SingleInstance& launch, const QStringList& paths,
                          int replyTimeoutMs = SingleInstance::kReplyTimeoutMs) {
    std::atomic<bool> done{false};
    auto result = std::async(std::launch::async, [&] {
        const bool handed = launch.handOver(paths, replyTimeoutMs);
        done = true;
        // Wakes the loop below; a plain wake-up hands nothing of ours to the other thread.
        QAbstractEventDispatcher::instance(qApp->thread())->wakeUp();
        return handed;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return result.get();
}

TEST(SingleInstance, SecondLaunchHandsItsPathsToTheFirst) {
    application();
    test::TempDir dir;
    const QString socket = QString::fromStdString((dir / "vantrel.socket").string());
    SingleInstance first(socket);
    SingleInstance second(socket);
    // Nobody listens yet: the launch keeps its paths.
    EXPECT_FALSE(second.handOver({QStringLiteral("/a")}));
    ASSERT_TRUE(first.listen());

    std::vector<QStringList> received;
    QObject::connect(&first, &SingleInstance::pathsReceived,
                     [&](const QStringList& paths) { received.push_back(paths); });
    const QStringList paths = {QStringLiteral("/photos/caf\u00e9 trip"), QStringLiteral("/photos/x.jpg")};
    // The answer comes after the running instance has taken the paths.
    ASSERT_TRUE(handOverWhileServing(second, paths));
    ASSERT_TRUE(handOverWhileServing(second, {}));  // a start without paths: only come forward
    EXPECT_EQ(received, (std::vector<QStringList>{paths, {}}));
}

// The hand-over alone: a running instance that is quitting, or hangs, takes no paths, and the
// socket can be listened on in its place. Whether the launch may do so is the profile lock's
// to say (below).
TEST(SingleInstance, ALaunchStartsOnItsOwnWhenTheRunningInstanceQuitsOrDoesNotAnswer) {
    application();
    test::TempDir dir;
    const QString socket = QString::fromStdString((dir / "vantrel.socket").string());
    SingleInstance later(socket);

    {
        // Accepts connections (the kernel does) but never reads them: a process past its
        // event loop, still holding the socket.
        QLocalServer stuck;
        ASSERT_TRUE(stuck.listen(socket));
        EXPECT_FALSE(handOverWhileServing(later, {QStringLiteral("/photos")}, 300));
        SingleInstance replacement(socket);
        EXPECT_TRUE(replacement.listen());
    }

    SingleInstance quitting(socket);
    ASSERT_TRUE(quitting.listen());
    int received = 0;
    QObject::connect(&quitting, &SingleInstance::pathsReceived, [&](const QStringList&) { ++received; });
    quitting.stopListening();
    EXPECT_FALSE(handOverWhileServing(later, {QStringLiteral("/photos")}, 300));
    EXPECT_EQ(received, 0);
    SingleInstance next(socket);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(handOverWhileServing(later, {QStringLiteral("/photos")}));
}

// The running instance's process: it holds the profile's lock until it ends, and the kernel
// lets go of the lock then, whatever the process was doing.
class OtherProcessHoldingTheLock {
public:
    explicit OtherProcessHoldingTheLock(const std::filesystem::path& lock) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'r' : 'x';
            [[maybe_unused]] auto written = ::write(ready[1], &c, 1);
            [[maybe_unused]] auto got = ::read(hold[0], &c, 1);  // until the parent lets it end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char c = 0;
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'r';
        ::close(ready[0]);
    }
    ~OtherProcessHoldingTheLock() { end(); }
    bool held() const { return held_; }
    bool ended() const { return pid_ < 0; }
    void end() {
        if (pid_ < 0) return;
        ::close(hold_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool held_ = false;
};

// The running instance's main thread is busy (a long folder open under load): it takes the
// connection (the kernel does) but does not answer. The later launch does not give up and run
// as a second instance beside it, not even past the time it tells the user; it takes over only
// once that process has ended.
TEST(SingleInstance, ALaunchWaitsForALiveInstanceThatDoesNotAnswerAndStartsOnceItHasEnded) {
    application();
    test::ManualClockScope clock;
    test::TempDir dir;
    const QString socket = QString::fromStdString((dir / "vantrel.socket").string());
    const std::filesystem::path lock = dir / "instance.lock";
    OtherProcessHoldingTheLock first(lock);
    ASSERT_TRUE(first.held());
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(socket));

    SingleInstance later(socket, QString::fromStdString(lock.string()));
    bool waitedBesideNothing = false;
    int longestWait = 0;
    const auto start = later.start({QStringLiteral("/photos")}, [&](int waitedMs) {
        longestWait = std::max(longestWait, waitedMs);
        if (waitedMs >= SingleInstance::kReplyTimeoutMs && !first.ended()) {
            waitedBesideNothing = !later.isListening();
            first.end();
        }
        // The time it tells the user passes while the other process stays alive.
        if (!first.ended()) clock.clock().advance(platform::Duration(SingleInstance::kReplyTimeoutMs / 1000.0));
        return true;
    });
    EXPECT_TRUE(waitedBesideNothing);
    EXPECT_GE(longestWait, SingleInstance::kReplyTimeoutMs);
    EXPECT_EQ(start, SingleInstance::Start::asInstance);
    EXPECT_TRUE(later.isListening());
    // It holds the profile now.
    EXPECT_EQ(platform::ProcessLock(lock).tryAcquire(), platform::ProcessLock::Attempt::heldByAnother);
}

// A busy instance that answers later still gets the paths, once: the launch keeps its one
// request waiting instead of asking again or starting on its own.
TEST(SingleInstance, ALaunchHandsItsPathsToABusyInstanceOnceItAnswers) {
    application();
    test::TempDir dir;
    const QString socket = QString::fromStdString((dir / "vantrel.socket").string());
    const std::filesystem::path lock = dir / "instance.lock";
    OtherProcessHoldingTheLock profile(lock);
    ASSERT_TRUE(profile.held());
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen());
    std::vector<QStringList> received;
    QObject::connect(&running, &SingleInstance::pathsReceived,
                     [&](const QStringList& paths) { received.push_back(paths); });

    SingleInstance later(socket, QString::fromStdString(lock.string()));
    bool busyAtFirst = false;
    bool answering = false;
    const auto start = later.start({QStringLiteral("/photos/trip")}, [&](int) {
        if (!answering) busyAtFirst = received.empty();
        // The running instance's main thread is free from now on: its events run.
        answering = true;
        QCoreApplication::processEvents();
        return true;
    });
    EXPECT_TRUE(busyAtFirst);
    EXPECT_EQ(start, SingleInstance::Start::handedOver);
    EXPECT_FALSE(later.isListening());
    EXPECT_EQ(received, (std::vector<QStringList>{{QStringLiteral("/photos/trip")}}));
}

// Sets (or, without a value, unsets) an environment variable until the test ends.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::optional<QByteArray>& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~EnvironmentScope() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

// The socket's folder is ours, closed to everyone else, and the name says the display.
void expectPrivateSocketFolder(const QString& socket, const char* fileName) {
    ASSERT_FALSE(socket.isEmpty());
    EXPECT_TRUE(socket.endsWith(QLatin1Char('/') + QLatin1String(fileName))) << socket.toStdString();
    struct stat info {};
    ASSERT_EQ(::lstat(QFileInfo(socket).path().toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, DefaultSocketLivesInAPrivateFolderOfOursAndNamesTheDisplay) {
    application();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const EnvironmentScope runtime("XDG_RUNTIME_DIR", QByteArray((dir / "run").c_str()));
    const EnvironmentScope caches("XDG_CACHE_HOME", QByteArray((dir / "cache").c_str()));
    const EnvironmentScope temporary("TMPDIR", QByteArray((dir / "tmp").c_str()));
    std::filesystem::create_directories(dir / "tmp");
    const QString folder = QString::fromStdString((dir / "run").string());
    EXPECT_EQ(SingleInstance::defaultSocketPath(QStringLiteral(":1")), folder + "/vantrel-_3A1.socket");
    EXPECT_EQ(SingleInstance::defaultSocketPath(QString()), folder + "/vantrel.socket");
    // A runtime folder others may write to is not trusted; the fallback below our home is
    // private, made so whatever the umask.
    ::chmod((dir / "run").c_str(), 0777);
    const mode_t umask = ::umask(0);
    const QString fallback = SingleInstance::defaultSocketPath(QStringLiteral(":1"));
    ::umask(umask);
    EXPECT_EQ(fallback.toStdString(), (dir / "cache/Plumbrook/run/vantrel-_3A1.socket").string());
    expectPrivateSocketFolder(fallback, "vantrel-_3A1.socket");

    // A home too long for a socket's address: a private folder of ours under the temporary
    // folder, never a path that cannot be listened on. 106 bytes is the longest that can.
    const std::string inHome = "/Plumbrook/run/vantrel-_3A1.socket";
    const std::string inTemporary =
        (dir / "tmp").string() + "/vantrel-" + std::to_string(::getuid()) + "/vantrel-_3A1.socket";
    for (const size_t length : {size_t(106), size_t(107)}) {
        const std::string base = (dir / "c").string();
        const std::string home = base + std::string(length - inHome.size() - base.size(), 'c');
        const EnvironmentScope longCaches("XDG_CACHE_HOME", QByteArray::fromStdString(home));
        const QString socket = SingleInstance::defaultSocketPath(QStringLiteral(":1"));
        EXPECT_EQ(socket.toStdString(), length == 106 ? home + inHome : inTemporary) << length;
        expectPrivateSocketFolder(socket, "vantrel-_3A1.socket");
        SingleInstance instance(socket);
        EXPECT_TRUE(instance.listen()) << length;
        if (length == 107) {
            EXPECT_FALSE(std::filesystem::exists(home));
        }
    }
}

// Runs `work` as another OS user (nobody) in a child process; true when it succeeded.
bool asAnotherUser(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && work();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user on the machine made our folder in the shared temporary folder first, open to
// all: the socket goes below our home instead, where they cannot follow, and launches still
// hand over.
TEST(SingleInstance, AFolderAnotherUserMadeInTheTemporaryFolderDoesNotTakeTheHandOverAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another OS user needs root";
    application();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "tmp");
    ::chmod((dir / "tmp").c_str(), 01777);  // as /tmp is
    const EnvironmentScope runtime("XDG_RUNTIME_DIR", std::nullopt);
    const EnvironmentScope caches("XDG_CACHE_HOME", QByteArray((dir / "cache").c_str()));
    const EnvironmentScope temporary("TMPDIR", QByteArray((dir / "tmp").c_str()));
    const std::string ours = "vantrel-" + std::to_string(::getuid());
    // Opened before giving up root: the other user reaches only the temporary folder.
    const int tmp = ::open((dir / "tmp").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(tmp, 0);
    const bool squatted = asAnotherUser([&] {
        return ::mkdirat(tmp, ours.c_str(), 0777) == 0 && ::fchmodat(tmp, ours.c_str(), 0777, 0) == 0;
    });
    ::close(tmp);
    ASSERT_TRUE(squatted);
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "tmp" / ours).c_str(), &info), 0);
    ASSERT_EQ(info.st_uid, 65534u);

    const QString socket = SingleInstance::defaultSocketPath(QStringLiteral(":1"));
    expectPrivateSocketFolder(socket, "vantrel-_3A1.socket");
    EXPECT_FALSE(socket.startsWith(QString::fromStdString((dir / "tmp").string())));

    SingleInstance first(SingleInstance::defaultSocketPath(QStringLiteral(":1")));
    ASSERT_TRUE(first.listen());
    std::vector<QStringList> received;
    QObject::connect(&first, &SingleInstance::pathsReceived,
                     [&](const QStringList& paths) { received.push_back(paths); });
    SingleInstance second(SingleInstance::defaultSocketPath(QStringLiteral(":1")));
    EXPECT_EQ(second.socketPath(), first.socketPath());
    EXPECT_TRUE(handOverWhileServing(second, {QStringLiteral("/photos/trip")}));
    EXPECT_EQ(received, (std::vector<QStringList>{{QStringLiteral("/photos/trip")}}));
}

TEST(SingleInstance, OnlyALaunchOnTheSameDisplayIsHandedOver) {
    application();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const EnvironmentScope runtime("XDG_RUNTIME_DIR", QByteArray((dir / "run").c_str()));
    SingleInstance first(SingleInstance::defaultSocketPath(QStringLiteral(":1")));
    ASSERT_TRUE(first.listen());
    // The same user's session on another display has its own instance.
    EXPECT_FALSE(SingleInstance(SingleInstance::defaultSocketPath(QStringLiteral(":2"))).handOver({}));
    EXPECT_FALSE(SingleInstance(SingleInstance::defaultSocketPath(QStringLiteral("wayland-1"))).handOver({}));
    // Another screen of the same X server is the same session.
    EXPECT_TRUE(handOverWhileServing(SingleInstance(SingleInstance::defaultSocketPath(QStringLiteral(":1.1"))), {}));
}

TEST(SingleInstance, TheSessionDisplayIsTheOneQtDrawsOn) {
    struct Case {
        const char* platform;
        const char* wayland;
        const char* x11;
        const char* display;
    };
    const Case cases[] = {
        {"xcb", "wayland-0", ":1", ":1"},               // an X11 client in a Wayland session
        {"wayland", "wayland-1", ":0", "wayland-1"},
        {"wayland-egl", "", ":0", "wayland-0"},         // the client library's default socket
        {"offscreen", "wayland-0", ":0", ""},
        {"", "wayland-2", ":0", "wayland-2"},           // no GUI application yet
        {"", "", "localhost:10.0", "localhost:10.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstance::sessionDisplay(QString::fromLatin1(c.platform), c.wayland, c.x11),
                  QString::fromLatin1(c.display))
            << c.platform << " " << c.wayland << " " << c.x11;
}

TEST(SingleInstance, TheDisplayBecomesOneSafeFileNameComponent) {
    const std::pair<QString, QString> cases[] = {
        {"", "vantrel.socket"},
        {":0", "vantrel-_3A0.socket"},
        {":0.0", "vantrel-_3A0.socket"},
        {"localhost:10.0", "vantrel-localhost_3A10.socket"},
        {"wayland-0", "vantrel-wayland-0.socket"},
        {"../../x/y", "vantrel-.._2F.._2Fx_2Fy.socket"},
        {"_3A0", "vantrel-_5F3A0.socket"},  // cannot pose as ":0"
        {"caf\u00e9", "vantrel-caf_C3_A9.socket"},
    };
    for (const auto& [display, name] : cases)
        EXPECT_EQ(SingleInstance::socketFileName(display), name) << display.toStdString();

    // A long value (a path to a Wayland socket, say) is hashed to a short, stable name.
    const QString longDisplay = "/run/user/1000/" + QString(200, 'w');
    const QString hashed = SingleInstance::socketFileName(longDisplay);
    EXPECT_LT(hashed.size(), 60);
    EXPECT_TRUE(hashed.startsWith("vantrel-_sha256-"));
    EXPECT_EQ(hashed, SingleInstance::socketFileName(longDisplay));
    EXPECT_NE(hashed, SingleInstance::socketFileName(longDisplay + "x"));
}

}  // namespace
}  // namespace vt
