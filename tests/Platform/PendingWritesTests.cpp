// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/System/ProcessEnd.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

const std::string kOldSidecar = "<x:xmpmeta xmp:Rating=\"1\"/>\n";
const std::string kNewSidecar = "<x:xmpmeta xmp:Rating=\"5\"/>\n";

// A job that holds its queue until opened: a write the disk has not taken yet.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> opened = opener.get_future().share();
    void open() { opener.set_value(); }
};

// The quit waits for what the write queues held and for the writes under way elsewhere,
// and for nothing queued on other queues.
TEST(PendingWrites, FinishWaitsForTheQueuedAndOpenWrites) {
    test::TempDir dir;
    PendingWrites writes;
    const QueuePtr queue = DispatchQueue::serial("test.sidecar-writes");
    writes.track(queue);
    auto gate = std::make_shared<Gate>();
    queue->async([opened = gate->opened] { opened.wait(); });
    for (int i = 0; i < 5; ++i)
        queue->async([file = dir / ("p" + std::to_string(i) + ".xmp")] { ASSERT_TRUE(atomicWrite(file, kNewSidecar)); });
    auto saving = std::make_unique<PendingWrites::Scope>("library catalogue", writes);
    auto finished = std::async(std::launch::async, [&] { return writes.finish(steady_clock::now() + std::chrono::minutes(5)); });

    gate->open();
    std::thread([&saving] { saving.reset(); }).join();
    EXPECT_TRUE(finished.get().empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(test::readFile(dir / ("p" + std::to_string(i) + ".xmp")), kNewSidecar) << i;
}

// A write stuck on a disk that no longer answers holds the quit only until the deadline, which
// names it and what else is unfinished; the other queues' writes are made all the same.
TEST(PendingWrites, FinishGivesUpOnAStuckWriteAtTheDeadlineAndNamesIt) {
    test::TempDir dir;
    PendingWrites writes;
    const QueuePtr stuck = DispatchQueue::serial("test.stuck-writes");
    const QueuePtr other = DispatchQueue::serial("test.other-writes");
    writes.track(stuck);
    writes.track(other);
    auto gate = std::make_shared<Gate>();
    stuck->async([opened = gate->opened] { opened.wait(); });
    other->async([file = dir / "other.xmp"] { ASSERT_TRUE(atomicWrite(file, kNewSidecar)); });
    const PendingWrites::Scope saving("library catalogue", writes);
    // Written before the short deadline however busy the machine is: only the stuck queue and
    // the open scope may be named.
    other->sync([] {});

    const auto unfinished = writes.finish(steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(unfinished, (std::vector<std::string>{"test.stuck-writes", "library catalogue"}));
    EXPECT_EQ(test::readFile(dir / "other.xmp"), kNewSidecar);
    gate->open();
}

// The end of the real process: runs in a child, which ends through endProcess as the program
// does after its event loop. The folder comes from the parent through the environment.
class ProcessEndWrites : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* inherited = std::getenv(kHandOver);
        folder_ = inherited ? fs::path(inherited) : dir_.path();
        ::setenv(kHandOver, folder_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(kHandOver); }

    static constexpr const char* kHandOver = "VANTREL_TEST_PENDING_WRITES_FOLDER";
    test::TempDir dir_;
    fs::path folder_;
};

// A rating pressed just before the quit: the quit starts while the sidecar writes are still
// queued, and the process ends only once they are on disk.
TEST_F(ProcessEndWrites, QueuedSidecarWritesReachTheDiskBeforeTheProcessEnds) {
    constexpr int kPhotos = 20;
    EXPECT_EXIT(
        {
            const QueuePtr queue = PendingWrites::serialQueue("test.sidecar-writes");
            auto gate = std::make_shared<Gate>();
            queue->async([opened = gate->opened] { opened.wait(); });
            for (int i = 0; i < kPhotos; ++i)
                queue->async([file = folder_ / ("p" + std::to_string(i) + ".xmp")] { (void)atomicWrite(file, kNewSidecar); });
            gate->open();
            endProcess(0);
        },
        testing::ExitedWithCode(0), "");
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_EQ(test::readFile(folder_ / ("p" + std::to_string(i) + ".xmp")), kNewSidecar) << "photo " << i;
}

// A library that calls exit() (Qt when the display connection is lost at logout) ends the
// process as the quit does: the queued writes reach the disk, and exit's status is kept.
TEST_F(ProcessEndWrites, AnExitCallFinishesTheQueuedWritesAndKeepsItsStatus) {
    constexpr int kPhotos = 20;
    EXPECT_EXIT(
        {
            endProcessOnExit();
            static const QueuePtr queue = PendingWrites::serialQueue("test.sidecar-writes");
            static auto gate = std::make_shared<Gate>();
            queue->async([opened = gate->opened] { opened.wait(); });
            for (int i = 0; i < kPhotos; ++i)
                queue->async([file = folder_ / ("p" + std::to_string(i) + ".xmp")] { (void)atomicWrite(file, kNewSidecar); });
            // The writes start only as the process ends, as on a busy disk.
            std::atexit([] { gate->open(); });
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_EQ(test::readFile(folder_ / ("p" + std::to_string(i) + ".xmp")), kNewSidecar) << "photo " << i;
}

// A write stuck on its disk: the process still ends, soon after the bound, says so in the log,
// and the sidecar it was to replace is the previous one, whole; no temporary is left in its name.
TEST_F(ProcessEndWrites, AStuckWriteHoldsTheEndOnlyForTheBoundAndLeavesThePreviousFileWhole) {
    const fs::path sidecar = folder_ / "stuck.xmp";
    const fs::path log = folder_ / "quit.log";
    if (!std::getenv("VANTREL_TEST_PENDING_WRITES_CHILD")) test::writeFile(sidecar, kOldSidecar);
    ::setenv("VANTREL_TEST_PENDING_WRITES_CHILD", "1", 1);
    EXPECT_EXIT(
        {
            setPendingWritesBound(std::chrono::milliseconds(200));
            setProcessEndReporter([log](const std::string& line) { std::ofstream(log, std::ios::app) << line << "\n"; });
            const QueuePtr stuck = PendingWrites::serialQueue("test.stuck-writes");
            const QueuePtr other = PendingWrites::serialQueue("test.other-writes");
            auto never = std::make_shared<Gate>();
            stuck->async([opened = never->opened] { opened.wait(); });
            stuck->async([sidecar] { (void)atomicWrite(sidecar, kNewSidecar); });
            other->async([file = folder_ / "other.xmp"] { (void)atomicWrite(file, kNewSidecar); });
            endProcess(0);
        },
        testing::ExitedWithCode(0), "");
    ::unsetenv("VANTREL_TEST_PENDING_WRITES_CHILD");
    EXPECT_EQ(test::readFile(sidecar), kOldSidecar);
    EXPECT_EQ(test::readFile(folder_ / "other.xmp"), kNewSidecar);
    const std::string logged = test::readFile(log);
    EXPECT_NE(logged.find("test.stuck-writes"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("test.other-writes"), std::string::npos) << logged;
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".stuck.xmp")) << entry.path();
}

}  // namespace
}  // namespace vt::platform
