// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/CacheProgressLine.h"
#include "Browser/Window/ItemCountTooltip.h"
#include "Browser/Window/ReadSyncStoreValue.h"
#include "Platform/Foundation/Result.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// Starts with the line break that separates it from the counts, so the expected texts simply
// append it.
const std::string kFixed =
    "\nThe sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS) excluded, subfolders included — so "
    "its number is a different number on purpose.";

TEST(ItemCountTooltip, ListsOnlyTheCountsPresentThenTheFixedExplanation) {
    // The images come last in the arguments but first in the text, and are named even when zero.
    // The other counts vanish at zero, numbers get no grouping, and one folder still reads "1
    // folders".
    EXPECT_EQ(itemCountTooltip(0, 0, 0, 0), "0 images shown" + kFixed);
    EXPECT_EQ(itemCountTooltip(0, 0, 2, 0), "0 images shown · 2 files that are not images" + kFixed);
    EXPECT_EQ(itemCountTooltip(3, 118, 0, 120),
              "120 images shown · 3 folders (not counted) · 118 XMP/ACR sidecars" + kFixed);
    EXPECT_EQ(itemCountTooltip(1, 1, 1, 12345),
              "12345 images shown · 1 folders (not counted) · 1 XMP/ACR sidecars · 1 files that are not images" +
                  kFixed);
}

TEST(CacheProgressLine, NamesTheQueueTheRunningLevelsAndTheFile) {
    // With nothing queued or running and no file, the line is empty; an empty file name counts as
    // no file.
    EXPECT_EQ(cacheProgressLine(0, 0, 0, std::nullopt), "");
    EXPECT_EQ(cacheProgressLine(0, 0, 0, std::string()), "");
    EXPECT_EQ(cacheProgressLine(0, 7, 0, std::nullopt), "Cache: 7 in queue");
    // The queue is named even at 0 once something runs, and the path is cut to its last part.
    EXPECT_EQ(cacheProgressLine(0, 0, 1, std::string("/p/IMG_1.CR3")), "Cache: 0 in queue · 1 running · IMG_1.CR3");
    // The first two counts are added: 1200 + 34 = 1234.
    EXPECT_EQ(cacheProgressLine(1200, 34, 3, std::nullopt), "Cache: 1234 in queue · 3 running");
}

// A store whose opening fails for good once it has failed.
struct FakeDatabase {
    int value = 0;
    // Points at the store's openHandles, so the store has to outlive each handle it gives out.
    int* open;
    ~FakeDatabase() { --*open; }
};
struct FakeSyncStore {
    bool failOpen = false;
    std::optional<Error> failure;
    int openHandles = 0;
    Result<std::unique_ptr<FakeDatabase>> open() {
        // A remembered failure wins over failOpen, so clearing that flag does not bring the store
        // back.
        if (failure) return *failure;
        if (failOpen) return *(failure = Error{1, "cannot open"});
        ++openHandles;
        // FakeDatabase has no constructor; filling its members through make_unique relies on the
        // parenthesized aggregate initialization of C++20.
        return std::make_unique<FakeDatabase>(42, &openHandles);
    }
};

TEST(ReadSyncStoreValue, PassesTheValueOrEitherFailureOnAndReleasesTheHandle) {
    FakeSyncStore store;
    Result<int> value = readSyncStoreValue(store, [](FakeDatabase& db) -> Result<int> { return db.value; });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 42);
    Result<int> failed = readSyncStoreValue(store, [](FakeDatabase&) -> Result<int> { return Error{7, "no row"}; });
    EXPECT_EQ(failed.error().code, 7);
    // Two opens, one ending in a value and one in an error, and both handles have been destroyed.
    EXPECT_EQ(store.openHandles, 0);

    store.failOpen = true;
    // Stays 0 as long as the reader is never called without an open database.
    int reads = 0;
    auto read = [&](FakeDatabase&) -> Result<int> { return ++reads; };
    EXPECT_EQ(readSyncStoreValue(store, read).error().message, "cannot open");
    store.failOpen = false;  // remembered: later reads fail the same way
    EXPECT_EQ(readSyncStoreValue(store, read).error().message, "cannot open");
    EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace vt
