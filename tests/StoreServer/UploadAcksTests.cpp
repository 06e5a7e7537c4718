// SPDX-License-Identifier: GPL-3.0-or-later
// An upload stream's answers: in order, each complete only once its blob is on disk, the
// completes that wait together made durable together.
#include "StoreServer/Service/UploadAcks.h"

#include "Platform/Files/FileUtil.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vt::storeserver::test {
namespace {

namespace fs = std::filesystem;

// Stands for the disk: holds each batch until let through, and fails the blobs named "bad".
struct SlowDisk {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> sent;

    std::vector<bool> persist(std::vector<UploadAcks::Blob>& blobs) {
        std::unique_lock lock(mutex);
        batches.emplace_back();
        std::vector<bool> durable;
        for (const auto& blob : blobs) {
            batches.back().push_back(blob.complete.filename().string());
            durable.push_back(blob.complete.filename() != "bad");
        }
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        return durable;
    }
    UploadAcks::Send answer(std::string what) {
        return [this, what] {
            std::lock_guard lock(mutex);
            sent.push_back(what);
            return true;
        };
    }
    UploadAcks::Blob blob(const std::string& name) { return {nullptr, "part", fs::path("staging") / name, {}}; }
};

TEST(UploadAcks, ACompleteIsSentOnlyOnceItsBlobIsDurableAndAnswersKeepTheirOrder) {
    SlowDisk disk;
    UploadAcks acks([&](std::vector<UploadAcks::Blob>& blobs) { return disk.persist(blobs); });
    ASSERT_TRUE(acks.sendOnceDurable(disk.blob("a"), disk.answer("a complete"), disk.answer("a failed")));
    {
        std::unique_lock lock(disk.mutex);
        disk.changed.wait(lock, [&] { return disk.batches.size() == 1; });
    }
    // While the disk takes its time, more come: none overtakes the complete before it.
    ASSERT_TRUE(acks.send(disk.answer("offset")));
    ASSERT_TRUE(acks.sendOnceDurable(disk.blob("b"), disk.answer("b complete"), disk.answer("b failed")));
    ASSERT_TRUE(acks.sendOnceDurable(disk.blob("bad"), disk.answer("bad complete"), disk.answer("bad failed")));
    {
        std::lock_guard lock(disk.mutex);
        EXPECT_TRUE(disk.sent.empty());
        disk.open = true;
        disk.changed.notify_all();
    }
    acks.finish();
    EXPECT_EQ(disk.sent, (std::vector<std::string>{"a complete", "offset", "b complete", "bad failed"}));
    // The two that waited together went to the disk together.
    EXPECT_EQ(disk.batches, (std::vector<std::vector<std::string>>{{"a"}, {"b", "bad"}}));
}

TEST(UploadAcks, OnDiskABlobTakesItsCompleteNameOnceSynced) {
    vt::test::TempDir dir;
    std::vector<UploadAcks::Blob> blobs;
    for (const char* name : {"one", "two"}) {
        const fs::path part = dir.path() / (std::string(name) + ".part");
        ASSERT_TRUE(platform::atomicWrite(part, std::string(name) + " bytes"));
        blobs.push_back({std::make_unique<platform::FileDescriptor>(::open(part.c_str(), O_RDONLY | O_CLOEXEC)), part, dir.path() / name, {}});
    }
    // A part file gone meanwhile (its upload swept away) cannot be made durable.
    blobs.push_back({std::make_unique<platform::FileDescriptor>(::open(blobs[0].part.c_str(), O_RDONLY | O_CLOEXEC)), dir.path() / "gone.part",
                     dir.path() / "gone", {}});
    EXPECT_EQ(UploadAcks::persistOnDisk(blobs), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(*platform::readFile(dir.path() / "two"), "two bytes");
    EXPECT_FALSE(fs::exists(dir.path() / "two.part"));
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

}  // namespace
}  // namespace vt::storeserver::test
