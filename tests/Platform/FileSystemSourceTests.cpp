// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/FileSystem/FileSystemSource.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/LoopDisk.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vt::platform {
namespace {

namespace fs = std::filesystem;
using Mask = FileSystemSource::EventMask;

// The reader thread is real, so waiting is bounded in real time; the condition, not the
// wait, is what a test checks.
bool waitUntil(const std::function<bool()>& done) {
    // A steady clock keeps a change of the system time from shortening or stretching the wait. The
    // condition is tested before the clock, so one that already holds returns true at once,
    // without draining or sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Collects what one source delivers: its handlers write here from the queue while the test thread
// reads, hence the mutex around events and the atomic counter. The handlers keep a plain pointer
// to the object, so it must stay at one address for as long as they can run.
struct Watched {
    // Its handlers point here: cancel, and let the queue run the cancel handler, first.
    ~Watched() {
        // The source is null if watching failed or a test has released it. The empty block waits
        // its turn on the serial queue, so handlers queued earlier have finished before the
        // members go away.
        if (source) source->cancel();
        if (queue) queue->sync([] {});
    }

    QueuePtr queue;
    std::shared_ptr<FileSystemSource> source;
    std::mutex mutex;
    std::vector<Mask> events;
    std::atomic<int> cancelled{0};

    // Merges the kinds of all events so far: a write followed by a rename gives both bits, however
    // many deliveries they came in. Bits are not cleared between steps.
    Mask all() {
        std::lock_guard lock(mutex);
        Mask m = 0;
        for (Mask e : events) m |= e;
        return m;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

// Handlers are in place before resume, so the first event delivered finds them. When the path
// cannot be watched, the test is marked failed and the result is non-null but has an empty source;
// EXPECT is used because gtest's ASSERT macros need a function returning void.
std::unique_ptr<Watched> watch(const fs::path& path, Mask mask, const QueuePtr& queue) {
    auto watched = std::make_unique<Watched>();
    watched->queue = queue;
    auto created = FileSystemSource::watch(path, mask, queue);
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return watched;
    watched->source = created.value();
    Watched* raw = watched.get();
    watched->source->setEventHandler([raw](Mask m) {
        std::lock_guard lock(raw->mutex);
        raw->events.push_back(m);
    });
    watched->source->setCancelHandler([raw] { ++raw->cancelled; });
    watched->source->resume();
    return watched;
}

// Adds to the existing file in place, so no entry of its folder changes; the stream closes on
// return, which flushes the text.
void append(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

TEST(FileSystemSourceTests, FolderReportsEntryChangesButNotWritesInsideFiles) {
    test::TempDir dir;
    test::writeFile(dir / "a.jpg", "one");
    auto queue = DispatchQueue::serial("test.fs");
    auto folder = watch(dir.path(), FileSystemSource::all, queue);
    auto file = watch(dir / "a.jpg", FileSystemSource::write, queue);

    // Both sources deliver on one serial queue, so once the file's event has run, a folder
    // event from the same write would have run too.
    append(dir / "a.jpg", "more");
    ASSERT_TRUE(waitUntil([&] { return file->count() >= 1; }));
    queue->sync([] {});
    EXPECT_EQ(folder->count(), 0u);

    // Order matters: the rename needs the b.jpg made by the create step, and the delete needs the
    // c.jpg the rename left.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"create", [&] { test::writeFile(dir / "b.jpg", "x"); }},
        {"rename", [&] { fs::rename(dir / "b.jpg", dir / "c.jpg"); }},
        {"delete", [&] { fs::remove(dir / "c.jpg"); }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        const std::size_t before = folder->count();
        step();
        ASSERT_TRUE(waitUntil([&] { return folder->count() > before; }));
        // Looks at all events since the watch began. An attrib bit may come along, but creating,
        // renaming and deleting an entry must each reach the folder as write, without a renamed or
        // deleted bit.
        EXPECT_EQ(folder->all() & ~FileSystemSource::attrib, FileSystemSource::write);
    }
}

TEST(FileSystemSourceTests, FileReportsWritesRenameAndDeletion) {
    test::TempDir dir;
    test::writeFile(dir / "a.xmp", "one");
    auto queue = DispatchQueue::serial("test.fs");
    const Mask asked = FileSystemSource::write | FileSystemSource::renamed | FileSystemSource::deleted;
    auto file = watch(dir / "a.xmp", asked, queue);

    append(dir / "a.xmp", "two");
    ASSERT_TRUE(waitUntil([&] { return (file->all() & FileSystemSource::write) != 0; }));
    fs::rename(dir / "a.xmp", dir / "b.xmp");
    ASSERT_TRUE(waitUntil([&] { return (file->all() & FileSystemSource::renamed) != 0; }));
    // The source was made for a.xmp yet must report the deletion of b.xmp: it follows the file
    // through the rename, not the name.
    fs::remove(dir / "b.xmp");
    ASSERT_TRUE(waitUntil([&] { return (file->all() & FileSystemSource::deleted) != 0; }));
    // Only the kinds asked for are delivered (the unlink also changes the link count).
    EXPECT_EQ(file->all() & ~asked, 0u);
}

TEST(FileSystemSourceTests, CancelStopsOneSourceOnlyAndRunsItsCancelHandlerOnce) {
    test::TempDir dir;
    auto queue = DispatchQueue::serial("test.fs");
    auto first = watch(dir.path(), FileSystemSource::write, queue);
    auto second = watch(dir.path(), FileSystemSource::write, queue);

    first->source->cancel();
    first->source->cancel();
    EXPECT_TRUE(first->source->isCancelled());
    test::writeFile(dir / "new.jpg", "x");
    ASSERT_TRUE(waitUntil([&] { return second->count() >= 1; }));
    // Both sources share the queue, so this lets a stray event for the first one, and its cancel
    // handler, run before they are counted.
    queue->sync([] {});
    EXPECT_EQ(first->count(), 0u);
    EXPECT_EQ(first->cancelled.load(), 1);

    // Releasing a source cancels it too.
    second->source.reset();
    queue->sync([] {});
    EXPECT_EQ(second->cancelled.load(), 1);

    EXPECT_FALSE(FileSystemSource::watch(dir / "missing", FileSystemSource::write, queue).ok());
}

// The open descriptors of the process, and the watches of its inotify instances.
std::size_t openDescriptorCount() {
    // The iterator's own descriptor is listed too; it is there in each measurement, so comparing
    // two counts cancels it out.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(FileSystemSourceTests, ThousandsOfWatchedFoldersHoldNoDescriptorAndCancelledOnesGiveTheirWatchBack) {
    test::TempDir dir;
    auto queue = DispatchQueue::serial("test.fs");
    fs::create_directories(dir / "first");
    auto first = watch(dir / "first", FileSystemSource::write, queue);  // the shared instance exists from here
    const std::size_t descriptors = openDescriptorCount();
    const std::size_t watchesBefore = test::inotifyWatchCount();

    // One descriptor per folder would raise the count by 2000, far beyond the slack of two allowed
    // below.
    constexpr int kFolders = 2000;
    std::vector<std::shared_ptr<FileSystemSource>> sources;
    for (int i = 0; i < kFolders; ++i) {
        const fs::path folder = dir / ("f" + std::to_string(i));
        fs::create_directories(folder);
        auto created = FileSystemSource::watch(folder, FileSystemSource::write, queue);
        ASSERT_TRUE(created.ok()) << i;
        sources.push_back(created.value());
    }
    EXPECT_LE(openDescriptorCount(), descriptors + 2);
    EXPECT_EQ(test::inotifyWatchCount(), watchesBefore + kFolders);

    for (auto& source : sources) source->cancel();
    // No wait stands between the cancels and this count: cancel must give the watch back before it
    // returns.
    EXPECT_EQ(test::inotifyWatchCount(), watchesBefore);
    // A cancelled source hears nothing more, a live one still does.
    test::writeFile(dir / "first" / "a.jpg", "x");
    ASSERT_TRUE(waitUntil([&] { return first->count() >= 1; }));
}

TEST(FileSystemSourceTests, AWatchedDiskCanBeUnmountedAndTheWatchTellsOfIt) {
    test::LoopDisk disk;
    if (!disk.unavailable().empty()) GTEST_SKIP() << "no loop disk: " << disk.unavailable();
    const fs::path folder = disk.mountPoint() / "DCIM";
    fs::create_directories(folder);
    test::writeFile(folder / "a.jpg", "x");
    auto queue = DispatchQueue::serial("test.fs");
    auto onDisk = watch(folder, FileSystemSource::all, queue);
    auto file = watch(folder / "a.jpg", FileSystemSource::write | FileSystemSource::unmounted, queue);
    ASSERT_TRUE(onDisk->source && file->source);

    // An open file or folder on the disk would make the unmount fail as busy; here it must succeed
    // with both sources live.
    ASSERT_EQ(disk.unmount(), 0) << "the watch kept the disk busy";
    ASSERT_TRUE(waitUntil([&] { return (onDisk->all() & FileSystemSource::unmounted) != 0; }));
    ASSERT_TRUE(waitUntil([&] { return (file->all() & FileSystemSource::unmounted) != 0; }));
}

}  // namespace
}  // namespace vt::platform
