// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/UndoSnapshotStore.h"
#include "Platform/Foundation/SHA256.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Exercises a snapshot store that names each blob by the SHA-256 of its content, working on real
// files in temporary folders. One test captures sidecars as bytes plus a comparable state; the
// others store blobs, read them back, sweep them against a size ceiling and run several stores
// over one parent folder. Each store calls clearSnapshots before its first use. The helper here
// counts directory entries of whatever kind, so the tests also notice files that are not blobs.
std::size_t entryCount(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

TEST(UndoSnapshotStore, CaptureDescribesMissingEmptyAndFilledSidecars) {
    test::TempDir dir;
    const UndoSnapshotStore::Capture missing = UndoSnapshotStore::captureState(dir / "none.xmp");
    EXPECT_FALSE(missing.bytes);
    EXPECT_FALSE(missing.state.blob);
    EXPECT_EQ(missing.state.size, 0);
    EXPECT_FALSE(missing.state.mtime);
    EXPECT_FALSE(UndoSnapshotStore::captureState(dir.path()).state.blob);  // a folder is not a sidecar

    test::writeFile(dir / "empty.xmp", "");
    const UndoSnapshotStore::Capture empty = UndoSnapshotStore::captureState(dir / "empty.xmp");
    EXPECT_EQ(empty.state.blob, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empty.state.size, 0);
    EXPECT_TRUE(empty.state.mtime);
    // Both states have size 0 and the date is left out of the comparison, so the blob digest has
    // to tell an empty sidecar from an absent one.
    EXPECT_FALSE(empty.state.matches(SidecarState::absent()));

    test::writeFile(dir / "a.xmp", "<x/>");
    const UndoSnapshotStore::Capture filled = UndoSnapshotStore::captureState(dir / "a.xmp");
    EXPECT_EQ(filled.bytes, "<x/>");
    EXPECT_EQ(filled.state.blob, platform::SHA256::hexHash("<x/>"));
    EXPECT_EQ(filled.state.size, 4);
    SidecarState later = filled.state;
    later.mtime.reset();  // the date never counts
    EXPECT_TRUE(later.matches(filled.state));
}

TEST(UndoSnapshotStore, EqualContentIsStoredOnceAndReadBackOnlyWhenIntact) {
    test::TempDir parent;
    UndoSnapshotStore store(parent.path());
    store.clearSnapshots();
    const std::string digest = platform::SHA256::hexHash("content");
    store.storeBlob("content", digest);
    store.storeBlob("content", digest);
    EXPECT_EQ(store.blobURL(digest), parent.path() / "UndoSnapshots" / (digest + ".blob"));
    // The second storeBlob found the same digest in place. A count of one also shows that no
    // temporary file stays behind beside the blob.
    EXPECT_EQ(entryCount(store.folder()), 1u);
    EXPECT_EQ(store.readBlob(digest), "content");

    // The file keeps its name while its content no longer hashes to it, so readBlob must return
    // nothing instead of the damaged bytes. A digest that was never stored gives the same empty
    // result, so callers cannot tell the two cases apart.
    test::writeFile(store.blobURL(digest), "damaged");
    EXPECT_FALSE(store.readBlob(digest));
    EXPECT_FALSE(store.readBlob(platform::SHA256::hexHash("never stored")));

    store.clearSnapshots();
    EXPECT_FALSE(fs::exists(store.folder()));
}

TEST(UndoSnapshotStore, SweepRemovesWhatIsNeitherKeptNorPinnedOnlyAboveTheCeiling) {
    test::TempDir parent;
    UndoSnapshotStore store(parent.path());
    store.clearSnapshots();
    const std::string kept = platform::SHA256::hexHash("kept");
    const std::string pinned = platform::SHA256::hexHash("pinned");
    const std::string loose = platform::SHA256::hexHash("loose!");
    store.storeBlob("kept", kept);
    store.storeBlob("loose!", loose);
    // The pins object protects the digests stored with it for as long as it lives. "kept" relies
    // on the keep set instead, and "loose!" has neither protection.
    auto pins = store.makePins();
    store.storeBlob("pinned", pinned, pins.get());
    test::writeFile(store.folder() / "notes.txt", "");
    // The keep set's own blob brings the folder to exactly the ceiling: 4 + 6 + 6 bytes so far.
    const fs::path filler = store.folder() / "filler.blob";
    test::writeFile(filler, "");
    // The three blobs take 16 bytes and notes.txt takes none, so the total is exactly the ceiling,
    // which must not yet start a sweep. The keep set names blobs without their extension, hence
    // "filler" for filler.blob.
    fs::resize_file(filler, UndoSnapshotStore::ceiling - 16);
    const auto keep = [&] { return std::set<std::string>{kept, "filler"}; };

    auto lines = test::bufferedLogLines([&] { store.sweepSnapshots(keep); });
    EXPECT_EQ(entryCount(store.folder()), 5u);
    EXPECT_TRUE(test::linesWith(lines, "undo store over its cap").empty());

    // One byte more: ceiling - 15 + 16 is ceiling + 1, and now the sweep runs.
    fs::resize_file(filler, UndoSnapshotStore::ceiling - 15);
    lines = test::bufferedLogLines([&] { store.sweepSnapshots(keep); });
    EXPECT_TRUE(fs::exists(store.blobURL(kept)));
    EXPECT_TRUE(fs::exists(store.blobURL(pinned)));
    EXPECT_TRUE(fs::exists(filler));
    EXPECT_FALSE(fs::exists(store.blobURL(loose)));
    EXPECT_FALSE(fs::exists(store.folder() / "notes.txt"));
    // The count of 2 is the loose blob and notes.txt, so a stray file is reported as a blob too.
    EXPECT_EQ(test::linesWith(lines, "undo store over its cap"),
              std::vector<std::string>{"↩️ undo store over its cap (256 MB): 2 blobs swept"});

    // Once its pins go, a blob is swept like any other.
    pins.reset();
    // The filler has to grow again, because the folder now holds only 4 + 6 bytes besides it. Left
    // at ceiling - 15 the total would be 5 bytes under the ceiling and the unpinned blob would
    // stay.
    fs::resize_file(filler, UndoSnapshotStore::ceiling);
    store.sweepSnapshots(keep);
    EXPECT_FALSE(fs::exists(store.blobURL(pinned)));
}

// A second running copy of the program keeps a folder of its own and never empties the
// first one's; folders of copies that ended are removed by the next claim.
TEST(UndoSnapshotStore, ASecondInstanceNeverEmptiesTheFirstOnesFolder) {
    test::TempDir parent;
    const std::string digest = platform::SHA256::hexHash("first");
    // Held by pointer so that the test can end an instance at a chosen moment; destroying the
    // store stands for quitting the program.
    auto first = std::make_unique<UndoSnapshotStore>(parent.path());
    first->clearSnapshots();
    first->storeBlob("first", digest);

    auto second = std::make_unique<UndoSnapshotStore>(parent.path());
    second->clearSnapshots();
    second->storeBlob("first", digest);
    EXPECT_NE(second->folder(), first->folder());
    EXPECT_EQ(first->readBlob(digest), "first");
    // Copied now, because the path is still checked after the second store is destroyed.
    const fs::path secondFolder = second->folder();
    EXPECT_TRUE(fs::exists(secondFolder));

    // The first quits; the next start owns the shared folder and spares the live second's.
    first.reset();
    UndoSnapshotStore third(parent.path());
    third.clearSnapshots();
    EXPECT_EQ(third.folder(), parent.path() / "UndoSnapshots");
    EXPECT_FALSE(fs::exists(third.blobURL(digest)));
    EXPECT_TRUE(fs::exists(secondFolder));

    second.reset();
    UndoSnapshotStore fourth(parent.path());
    fourth.clearSnapshots();
    EXPECT_FALSE(fs::exists(secondFolder));
    // The third store is still alive and holds the shared folder, so the fourth has to settle
    // elsewhere.
    EXPECT_NE(fourth.folder(), third.folder());
}

}  // namespace
}  // namespace vt
