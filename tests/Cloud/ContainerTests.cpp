// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/Container.h"
#include "Cloud/Client/DeviceTokenFile.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Security/Entitlements.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Drives Container through settings files, the entitlements file and a fake login name, and checks
// the account status, the databases and the notices that follow. Most tests build a container and
// then read its state directly or wait on a promise that a handler fulfils from another thread.
// The last test puts a listening socket that never answers in the place of a store server and
// moves a manual clock by hand to reach the retry. Settings, login name and entitlements outlast a
// single test, so the fixture clears them when each one ends.
constexpr const char* identifier = Container::libraryContainerIdentifier;

// Waits for an answer that comes from another thread; the bound only ends a broken test.
template <class T>
T await(std::future<T>& future) {
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        // T{} needs T to be default-constructible; a void answer has no value to return, hence the
        // compile-time split.
        if constexpr (!std::is_void_v<T>) return T{};
        else return;
    }
    return future.get();
}

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { removeSettings(); }
    void TearDown() override {
        removeSettings();
        // Both overrides are set through static functions and outlive the test, so one left behind
        // would change the account or entitlements of the next.
        CloudSettings::setLoginNameForTesting(std::nullopt);
        platform::Entitlements::setFileForTesting(std::nullopt);
    }
    static void removeSettings() {
        std::error_code ec;
        fs::remove(CloudSettings::file(), ec);
    }
    // Replaced whole, as settings files are written, so a watcher never reads half a file.
    static void writeSettings(const std::string& json) {
        fs::create_directories(CloudSettings::file().parent_path());
        ASSERT_TRUE(platform::atomicWrite(CloudSettings::file(), json));
    }

    vt::test::TempDir dir;
};

// The identifier has to be an element of a list and match whole: the longer plumbrook.x and a bare
// string in place of the list give no container, and neither does text that is not JSON.
TEST_F(ContainerTest, ThereIsAContainerOnlyWhenTheEntitlementsListIt) {
    struct Case {
        const char* entitlements;
        bool expected;
    } cases[] = {
        {R"({"com.apple.developer.icloud-container-identifiers": ["other", "iCloud.ostrelapp.plumbrook"]})", true},
        {R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook.x"]})", false},
        {R"({"com.apple.developer.icloud-container-identifiers": "iCloud.ostrelapp.plumbrook"})", false},
        {R"({"com.apple.security.get-task-allow": true})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        vt::test::writeFile(dir / "entitlements.json", c.entitlements);
        platform::Entitlements::setFileForTesting(dir / "entitlements.json");
        EXPECT_EQ(Container::create(identifier, Environment::development) != nullptr, c.expected) << c.entitlements;
    }
}

TEST_F(ContainerTest, AccountStatusFollowsTheSettings) {
    CloudSettings::setLoginNameForTesting("alice");
    auto signedIn = Container::withSettings(identifier, Environment::development);
    EXPECT_EQ(signedIn->accountStatus(), AccountStatus::available);
    ASSERT_TRUE(signedIn->userRecordID());
    // With no settings file the login name decides the account, and the record name is the one
    // userRecordName() derives from it.
    EXPECT_EQ(signedIn->userRecordID()->recordName, embedded::EmbeddedBackend::userRecordName("alice"));
    EXPECT_TRUE(fs::exists(platform::Paths::appSupportFolder() / "Cloud/Development/cloud.sqlite"));

    CloudSettings::setLoginNameForTesting("");
    auto nobody = Container::withSettings(identifier, Environment::development);
    EXPECT_EQ(nobody->accountStatus(), AccountStatus::noAccount);
    // The database can still be asked without an account; the refusal comes back as the result of
    // the record.
    auto results = nobody->privateCloudDatabase()->fetchRecordsBlocking({RecordID("x")});
    EXPECT_EQ(results[0].result.error().code, 9);

    // Only the store server reaches a PostgreSQL store: a file that names one opens nothing.
    writeSettings(R"({"backend": "postgresql", "connection": "host=/nowhere", "user": "alice"})");
    EXPECT_EQ(Container::withSettings(identifier, Environment::development)->accountStatus(), AccountStatus::noAccount);
    // A regular file in the place of the account folder makes opening fail. That counts as
    // temporarily unavailable, unlike the backend refused above, which counts as no account.
    vt::test::writeFile(dir / "file", "not a folder");
    writeSettings(R"({"accountFolder": ")" + (dir / "file").string() + R"(", "user": "alice"})");
    EXPECT_EQ(Container::withSettings(identifier, Environment::development)->accountStatus(), AccountStatus::temporarilyUnavailable);
}

TEST_F(ContainerTest, AChangedUserInTheSettingsIsAnAccountChange) {
    writeSettings(R"({"accountFolder": ")" + dir.path().string() + R"(", "user": "alice"})");
    auto container = Container::withSettings(identifier, Environment::development);
    auto alice = container->userRecordID();
    ASSERT_TRUE(alice);
    // The handler may run more than once and a promise throws on a second set_value, hence the
    // once_flag. Both are shared pointers captured by value, so a call still under way when the
    // test returns finds them alive.
    auto changed = std::make_shared<std::promise<void>>();
    auto fired = changed->get_future();
    auto once = std::make_shared<std::once_flag>();
    container->setAccountChangedHandler([changed, once] { std::call_once(*once, [&] { changed->set_value(); }); });

    // The folder stays the same and the user alone changes, so the new identity cannot come from
    // another store.
    writeSettings(R"({"accountFolder": ")" + dir.path().string() + R"(", "user": "bob"})");
    await(fired);  // the settings watch saw the new file
    container->setAccountChangedHandler(nullptr);
    ASSERT_TRUE(container->userRecordID());
    EXPECT_EQ(container->userRecordID()->recordName, embedded::EmbeddedBackend::userRecordName("bob"));
    EXPECT_NE(*container->userRecordID(), *alice);
}

TEST_F(ContainerTest, AnswersArriveOnTheNamedQueueAndEnvironmentsStayApart) {
    writeSettings(R"({"accountFolder": ")" + dir.path().string() + R"(", "user": "alice"})");
    auto development = Container::withSettings(identifier, Environment::development);
    auto production = Container::withSettings(identifier, Environment::production);
    auto db = development->privateCloudDatabase();

    std::promise<std::string> label;
    auto answered = label.get_future();
    db->saveZones({RecordZone{ZoneID("VantrelLibrary")}}, [&](Database::ZoneResults results) {
        EXPECT_TRUE(results[0].result);
        // The queue is asked for inside the callback, where it is the one that runs the answer. A
        // null queue gives an empty label instead of a null dereference.
        auto* queue = platform::DispatchQueue::currentQueue();
        label.set_value(queue ? queue->label() : "");
    });
    EXPECT_EQ(await(answered), Container::answerQueueLabel);

    // Both containers use the same account folder, yet the zone saved in development is an error
    // in production, because each environment has its own cloud.sqlite in a subfolder.
    auto seen = production->privateCloudDatabase()->fetchZonesBlocking({ZoneID("VantrelLibrary")});
    EXPECT_EQ(seen[0].result.error().code, 26);
    EXPECT_TRUE(fs::exists(dir / "Development" / "cloud.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "Production" / "cloud.sqlite"));
}

TEST_F(ContainerTest, ASaveByAnotherClientOfTheFolderIsSignalled) {
    writeSettings(R"({"accountFolder": ")" + dir.path().string() + R"(", "user": "alice"})");
    // Two containers on one folder stand for two clients: the save goes through writer, and
    // watcher must hear of it.
    auto watcher = Container::withSettings(identifier, Environment::development);
    auto writer = Container::withSettings(identifier, Environment::development);
    auto signalled = std::make_shared<std::promise<void>>();
    auto fired = signalled->get_future();
    auto once = std::make_shared<std::once_flag>();
    // The handler is set before the save, or the signal could pass unheard.
    watcher->setRemoteChangeHandler([signalled, once] { std::call_once(*once, [&] { signalled->set_value(); }); });

    Record r("VTAsset", RecordID("p1"));
    ModifyRequest request;
    request.recordsToSave = {r};
    ASSERT_FALSE(writer->privateCloudDatabase()->modifyRecordsBlocking(request).error);
    await(fired);
    watcher->setRemoteChangeHandler(nullptr);
    EXPECT_TRUE(watcher->privateCloudDatabase()->fetchRecordsBlocking({RecordID("p1")})[0].result);
}

// A TCP port on the loopback that takes connections into its backlog and never says a word,
// like a server that hangs. Stopped, the port refuses connections until it listens again.
class SilentServer {
public:
    SilentServer() { listen(); }
    ~SilentServer() { stop(); }
    int port() const { return port_; }
    void stop() {
        if (fd_ >= 0) ::close(fd_);
        // Marking the descriptor as gone keeps the destructor from closing the same number again,
        // when it may belong to something else.
        fd_ = -1;
    }
    void listen() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // port_ is 0 at first, so the kernel picks a free port; on a later call it holds that
        // port, and the same address answers again.
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        socklen_t length = sizeof address;
        // The calls run in this order and stop at the first failure. getsockname comes last
        // because it reads back the port that bind chose.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    // The next client's connection, held open without an answer; -1 when none came (the
    // bound only ends a broken test).
    int nextClient() const {
        // poll bounds the wait to 30000 milliseconds, as accept alone would block for good if no
        // client came.
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 30000) != 1) return -1;
        return ::accept(fd_, nullptr, nullptr);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Asked once more, so that a condition met just as the time ran out still counts.
    return done();
}

TEST_F(ContainerTest, AServerThatNeverAnswersHoldsUpNobodyAndIsAskedAgainLater) {
    // The retry hangs on this clock, which the test moves with advance(), so the second attempt
    // waits until the test calls for it.
    vt::test::ManualClockScope clock;
    vt::test::writeFile(dir / "entitlements.json",
                        R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    SilentServer server;
    ASSERT_TRUE(DeviceTokenFile::write("a device token"));
    writeSettings(R"({"backend": "server", "address": "127.0.0.1:)" + std::to_string(server.port()) + R"("})");
    // The program's own container, first asked for on the main thread.
    auto container = Container::create(identifier, Environment::development);
    ASSERT_TRUE(container);
    // This container's announcements only: another test's containers may still be settling.
    // Whoever hears of the failure must find the next attempt already set on the clock.
    std::atomic<int> changes = 0;
    // Atomic like changes, because the observer may run on another thread than this one.
    std::atomic<bool> retrySetWhenTold = false;
    // Declared after the values its callback captures by reference, so it is destroyed before they
    // are.
    platform::ScopedObservation observer(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            Container::accountChangedNotification, nullptr,
            [&](const platform::Notification&) {
                // The deadline is looked up inside the notice itself; a check afterwards could not
                // tell whether the retry was set before or after the telling.
                if (container->accountStatus() == AccountStatus::temporarilyUnavailable)
                    retrySetWhenTold = platform::detail::DelayScheduler::shared().nextDeadline(&clock.clock()).has_value();
                ++changes;
            },
            container.get()));
    // An accepted connection shows that the container has reached the server. Kept open, it leaves
    // the attempt undecided for the two checks that follow.
    const int held = server.nextClient();
    ASSERT_GE(held, 0) << "the container never tried the server";
    // The factory returned while its connect still waits for the server.
    EXPECT_EQ(container->accountStatus(), AccountStatus::couldNotDetermine);
    EXPECT_FALSE(container->backend());

    // The server goes away: the attempt fails and says so.
    ::close(held);
    server.stop();
    ASSERT_TRUE(eventually([&] { return container->accountStatus() == AccountStatus::temporarilyUnavailable; }));
    // The status can change before the notice is delivered, so the count is waited for as well.
    EXPECT_TRUE(eventually([&] { return changes.load() == 1; }));
    EXPECT_TRUE(retrySetWhenTold) << "the failure was told before the next attempt was set";

    // Asked again once the back-off has passed.
    server.listen();
    // Listening has to resume before the clock moves, or the retry would meet a closed port and
    // fail.
    clock.clock().advance(platform::Duration(Container::firstRetryDelaySeconds));
    const int again = server.nextClient();
    EXPECT_GE(again, 0) << "the container never tried again";
    ::close(again);
}

}  // namespace
}  // namespace vt::cloud::test
