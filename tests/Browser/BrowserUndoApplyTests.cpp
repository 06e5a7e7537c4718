// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoTransaction.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Trash.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

using platform::MainQueue;

// Takes gestures back and brings them again through the undo manager, then compares the files on
// disk with the bytes they held before and after. A test changes sidecars inside a hook or a
// transaction, or registers created or trashed files, and drains the main queue so that queued
// work has run before it looks at the result. The rating helper fills two lists of digests, index
// for index with the photos, which later checks compare with fresh digests. Log lines, rescans,
// notifications and tombstone calls show how an undo reached its result and what it skipped.
class BrowserUndoApply : public test::UndoFixture {
protected:
    // Photos whose sidecars other tools wrote, rated 4 in one "Set Rating" gesture.
    std::vector<fs::path> ratePhotosWithForeignSidecars(std::size_t count) {
        // Photo i gets sidecar i, so count can be 3 at most; a larger one would read past the end
        // of this list.
        const std::vector<std::string> sidecars = {"exiv2-0.27.6/BlueSquare.xmp", "gdk-pixbuf-2.42.10/test.xmp",
                                                   "exiv2-0.27.6/StaffPhotographer-Example.xmp"};
        std::vector<fs::path> images;
        for (std::size_t i = 0; i < count; ++i) {
            images.push_back(image("p" + std::to_string(i) + ".jpg"));
            // copy_file throws when the target exists, and the photo names start again at p0, so a
            // test can call this helper only once.
            fs::copy_file(test::fixturesDir() / sidecars[i], sidecarOf(images.back()));
            // Taken before the rating, so original[i] is the state an undo has to bring back for
            // images[i].
            original.push_back(test::digestOf(sidecarOf(images.back())));
        }
        SidecarUndoHook::perform("Set Rating", [&] {
            // ASSERT_TRUE returns from the function it stands in, which must return void. Here
            // that is the lambda, so after a failure the helper itself still goes on.
            for (const fs::path& photo : images) ASSERT_TRUE(rating.setRating(4, photo));
        });
        // Lets the queued part of the gesture run, so that callers find it on the undo stack.
        MainQueue::drain();
        for (const fs::path& photo : images) rated.push_back(test::digestOf(sidecarOf(photo)));
        return images;
    }
    std::vector<std::string> digests(const std::vector<fs::path>& images) {
        std::vector<std::string> out;
        // Keeps the order of the photos, so the result can be compared whole with original or
        // rated.
        for (const fs::path& photo : images) out.push_back(test::digestOf(sidecarOf(photo)));
        return out;
    }

    XMPRatingService rating;
    std::vector<std::string> original;
    std::vector<std::string> rated;
};

TEST_F(BrowserUndoApply, UndoAndRedoOfSetRatingPutBackTheExactBytes) {
    const std::vector<fs::path> images = ratePhotosWithForeignSidecars(3);
    ASSERT_EQ(manager->undoCount(), 1u);
    // Without this, a rating that changed nothing would let the comparison after the undo pass
    // although nothing had been put back.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(rated[i], original[i]);

    // Declared before the observation, because its callback writes here: locals are destroyed in
    // reverse order, so the observation ends first.
    std::vector<std::string> posted;
    platform::ScopedObservation observation(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver("", nullptr, [&](const platform::Notification& n) {
            if (n.name == "XMPMetadataReset" || n.name == "ImageRotationChanged" || n.name == "CacheInvalidated")
                posted.push_back(n.name + " " + fs::path(*n.userInfo.at("imageURL").asString()).filename().string());
        }));
    // The gesture itself may already have caused rescans, so only the difference is checked.
    const int rescansBefore = rescans;
    std::vector<std::string> lines = test::bufferedLogLines([&] {
        manager->undo();
        MainQueue::drain();
    });
    EXPECT_EQ(digests(images), original);
    EXPECT_EQ(test::linesWith(lines, "↩️ UNDO «Set Rating»: 3 sidecars put back"),
              std::vector<std::string>{"↩️ UNDO «Set Rating»: 3 sidecars put back"});
    std::size_t undoEntries = 0;
    for (const XMPOperation& entry : operations.entries())
        if (entry.operation == "UNDO SET_RATING" && entry.details.empty()) ++undoEntries;
    EXPECT_EQ(undoEntries, 3u);
    for (const fs::path& photo : images) {
        const std::string name = photo.filename().string();
        std::vector<std::string> mine;
        // An entry reads like "XMPMetadataReset p0.jpg". The space in front of the name makes the
        // whole file name match, and the part before the first space is the notification. This
        // checks the order of the three posts for each photo, but not the order between photos.
        for (const std::string& post : posted)
            if (post.ends_with(" " + name)) mine.push_back(post.substr(0, post.find(' ')));
        EXPECT_EQ(mine, (std::vector<std::string>{"XMPMetadataReset", "ImageRotationChanged", "CacheInvalidated"}));
    }
    // One rescan for the whole undo, not one for each of the three sidecars.
    EXPECT_EQ(rescans, rescansBefore + 1);
    EXPECT_EQ(manager->redoMenuItemTitle(), "Redo Set Rating");

    lines = test::bufferedLogLines([&] {
        manager->redo();
        MainQueue::drain();
    });
    EXPECT_EQ(digests(images), rated);
    // Redo is expected to log its result in the same words as undo, so the line is looked for
    // under UNDO here too.
    EXPECT_EQ(test::linesWith(lines, "↩️ UNDO «Set Rating»: 3 sidecars put back").size(), 1u);

    // A second undo works only if the redo left exactly the state that undo compares with;
    // otherwise the sidecars would be skipped.
    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(digests(images), original);

    // Redo and Undo chosen before either ran apply in that order.
    lines = test::bufferedLogLines([&] {
        manager->redo();
        // Called with no drain in between, so the redo may still be waiting. No "left alone" line
        // may appear: the undo has to compare with what the redo wrote, not with what was there
        // when it was chosen.
        manager->undo();
        MainQueue::drain();
    });
    EXPECT_EQ(digests(images), original);
    EXPECT_TRUE(test::linesWith(lines, "left alone").empty());
}

// Ctrl+Z comes once the writes of a gesture made on another thread have landed, before its
// transaction has finished: the undo takes back that gesture, not the one before it, and
// redo brings it back. Both for a named transaction and for the implicit "Change", whose
// finish here waits for a writer still holding one sidecar.
TEST_F(BrowserUndoApply, AnUndoRightAfterTheWritesLandTakesBackThatGesture) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "Set Rating" : "Change");
        const std::string prefix = named ? "named-" : "implicit-";
        // This photo has no sidecar and the other has one, so a single undo must both remove a
        // file and put old bytes back.
        const fs::path fresh = image(prefix + "fresh.jpg");
        const fs::path rated = image(prefix + "rated.jpg");
        fs::copy_file(test::fixturesDir() / "exiv2-0.27.6/BlueSquare.xmp", sidecarOf(rated));
        // An earlier gesture to lie below the one under test. If the undo took the wrong entry,
        // this five-star rating would be lost.
        SidecarUndoHook::perform("Set Rating", [&] { ASSERT_TRUE(rating.setRating(5, rated)); });
        MainQueue::drain();
        const std::string fiveStars = test::readFile(sidecarOf(rated));

        // The first promise tells the main thread that both writes are on disk, the second keeps
        // the gesture open until undo has been called. A promise can be set only once, so each
        // pass of the loop makes new ones.
        std::promise<void> landed, release;
        std::string freshTwo, ratedTwo;
        std::thread writer([&] {
            auto rateBoth = [&] {
                ASSERT_TRUE(rating.setRating(2, fresh));
                ASSERT_TRUE(rating.setRating(2, rated));
                // Written by the writer thread and read by the main thread only after join(), so
                // these strings need no lock.
                freshTwo = test::readFile(sidecarOf(fresh));
                ratedTwo = test::readFile(sidecarOf(rated));
            };
            if (named) {
                const auto transaction = SidecarUndoHook::begin("Set Rating");
                // Ties the writes to the named transaction, which stays open until finish() is
                // called after the release.
                SidecarUndoHook::withTransaction(transaction, rateBoth);
                landed.set_value();
                release.get_future().wait();
                transaction->finish();
            } else {
                // Held to the end of this branch, so past the release. The rating below writes the
                // same sidecar on this same thread while the lock is held.
                const auto stillWriting = XMPWriter::lockSidecar(rated);
                rateBoth();
                landed.set_value();
                release.get_future().wait();
            }
        });
        landed.get_future().wait();
        // The event loop runs what was queued before the key press arrives.
        MainQueue::runPending();
        // Must return without waiting for the gesture to finish: the writer goes on only after the
        // release on the next line, so waiting here would block both threads for ever.
        manager->undo();
        release.set_value();
        // Joined before the drain, so that the writer has finished its transaction or let go of
        // the sidecar, and nothing it queued comes too late for the drain.
        writer.join();
        MainQueue::drain();

        EXPECT_FALSE(fs::exists(sidecarOf(fresh)));
        // In the named case both gestures are called "Set Rating", so the menu titles below cannot
        // tell them apart. The five-star bytes can.
        EXPECT_EQ(test::digestOf(sidecarOf(rated)), platform::SHA256::hexHash(fiveStars));
        EXPECT_EQ(manager->redoMenuItemTitle(), named ? "Redo Set Rating" : "Redo Change");
        EXPECT_EQ(manager->undoMenuItemTitle(), "Undo Set Rating");

        manager->redo();
        MainQueue::drain();
        EXPECT_EQ(test::digestOf(sidecarOf(fresh)), platform::SHA256::hexHash(freshTwo));
        EXPECT_EQ(test::digestOf(sidecarOf(rated)), platform::SHA256::hexHash(ratedTwo));
    }
}

TEST_F(BrowserUndoApply, ASidecarChangedElsewhereIsLeftAloneAndLoggedWithBothStates) {
    const std::vector<fs::path> images = ratePhotosWithForeignSidecars(2);
    // The target of a step is the state the gesture left, which the undo expects to find. Step 1
    // belongs to p1.jpg, the second photo rated.
    const SidecarState expected = undo->live().at(0).steps.at(1).target;
    const fs::path changed = sidecarOf(images[1]);
    // These are 25 bytes, the size that the log line below gives as found.
    test::writeFile(changed, "edited by another program");
    // Read after the foreign write, so that the expected log line holds the date the undo will
    // see.
    const std::optional<Date> found = platform::modificationDate(changed);

    const auto lines = test::bufferedLogLines([&] {
        manager->undo();
        MainQueue::drain();
    });
    // The skipped sidecar does not stop the undo: the other photo still gets its old bytes.
    EXPECT_EQ(test::digestOf(sidecarOf(images[0])), original[0]);
    EXPECT_EQ(test::readFile(changed), "edited by another program");
    const std::string skip = "↩️ undo «Set Rating»: p1.xmp changed after the gesture (expected " +
                             std::to_string(expected.size) + " B of " + BrowserUndo::dateText(expected.mtime) +
                             ", found 25 B of " + BrowserUndo::dateText(found) + ") — left alone";
    EXPECT_EQ(test::linesWith(lines, "changed after the gesture"), std::vector<std::string>{skip});
    EXPECT_EQ(test::linesWith(lines, "↩️ UNDO «Set Rating»"),
              std::vector<std::string>{
                  "↩️ UNDO «Set Rating»: 1 sidecars put back, 1 skipped (changed meanwhile)"});
}

TEST_F(BrowserUndoApply, DateTextIsADashOrISO8601) {
    EXPECT_EQ(BrowserUndo::dateText(std::nullopt), "—");
    // 1714521600 is midnight UTC. The 32,584 seconds left over are 9 hours (32,400), 3 minutes
    // (180) and 4 seconds.
    EXPECT_EQ(BrowserUndo::dateText(Date{std::chrono::seconds{1714554184}}), "2024-05-01T09:03:04Z");
}

// A write that comes while an undo waits for the sidecar cannot land between the undo's
// comparison and its restore: the undo sees it and leaves the sidecar alone.
TEST_F(BrowserUndoApply, CompareAndRestoreHoldTheWritersLock) {
    const std::vector<fs::path> images = ratePhotosWithForeignSidecars(1);
    const auto lines = test::bufferedLogLines([&] {
        {
            // The inner block lets go of the lock before the drain. Held any longer, the drain
            // would wait for a restore that waits for this very thread.
            const auto editing = XMPWriter::lockSidecar(images[0]);
            manager->undo();  // the restore waits for the lock
            // The undo has been chosen but cannot compare yet. When it gets the lock it finds
            // these bytes instead of the rated ones.
            ASSERT_TRUE(XMPWriter::writeSidecarText("written meanwhile", images[0]));
        }
        MainQueue::drain();
    });
    EXPECT_EQ(test::readFile(sidecarOf(images[0])), "written meanwhile");
    EXPECT_EQ(test::linesWith(lines, "changed after the gesture").size(), 1u);
}

TEST_F(BrowserUndoApply, ALostBlobLeavesTheSidecarAloneAndTheFolderIsStillRescanned) {
    const std::vector<fs::path> images = ratePhotosWithForeignSidecars(1);
    // Blobs are found by the digest of their bytes, so the digest taken before the rating names
    // the one this undo needs.
    fs::remove(store->blobURL(original[0]));
    const int rescansBefore = rescans;
    const auto lines = test::bufferedLogLines([&] {
        manager->undo();
        MainQueue::drain();
    });
    // With nothing to put back, the sidecar keeps its rated bytes; it is neither emptied nor
    // removed.
    EXPECT_EQ(test::digestOf(sidecarOf(images[0])), rated[0]);
    EXPECT_EQ(test::linesWith(lines, "⚠️ undo: the bytes of p0.xmp are no longer in the store").size(), 1u);
    EXPECT_EQ(test::linesWith(lines, "↩️ UNDO «Set Rating»: 0 sidecars put back").size(), 1u);
    EXPECT_EQ(rescans, rescansBefore + 1);
}

TEST_F(BrowserUndoApply, ASidecarTheGestureCreatedIsRemovedAndComesBackWithTombstones) {
    const fs::path photo = image("fresh.jpg");
    // No sidecar exists before this rating, so the state to return to is "no file" and the undo
    // has to delete.
    SidecarUndoHook::perform("Set Rating", [&] { ASSERT_TRUE(rating.setRating(3, photo)); });
    MainQueue::drain();
    const std::string written = test::readFile(sidecarOf(photo));

    manager->undo();
    MainQueue::drain();
    EXPECT_FALSE(fs::exists(sidecarOf(photo)));
    manager->redo();
    MainQueue::drain();
    EXPECT_EQ(test::readFile(sidecarOf(photo)), written);
    // The undo removes the sidecar and records a tombstone; the redo writes the sidecar again and
    // clears it. Each happens once, in this order.
    EXPECT_EQ(tombstoneCalls(), (std::vector<std::string>{"record fresh.jpg", "clear fresh.jpg"}));
}

TEST_F(BrowserUndoApply, UndoingDuplicateTrashesTheCopiesAndRedoBringsThemBack) {
    const fs::path first = image("a copy.jpg");
    const fs::path second = image("b copy.jpg");
    // Only the first copy gets a sidecar, which is why one trashed sidecar is expected further
    // down.
    test::writeFile(sidecarOf(first), "copy's sidecar");
    // Registered directly, without a transaction; the menu title is there before any drain.
    undo->registerCreatedFiles({first, second}, "Duplicate");
    EXPECT_EQ(manager->undoMenuItemTitle(), "Undo Duplicate");

    auto lines = test::bufferedLogLines([&] {
        manager->undo();
        MainQueue::drain();
    });
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(sidecarOf(first)));
    EXPECT_EQ(test::linesWith(lines, "🗑️ undo: a copy.jpg in the Trash").size(), 1u);
    // The two files are the photos. The sidecar that goes to the Trash with the first one is not
    // in the count, and no sidecar had its bytes put back.
    EXPECT_EQ(test::linesWith(lines, "↩️ UNDO «Duplicate»"),
              std::vector<std::string>{"↩️ UNDO «Duplicate»: 0 sidecars put back, 2 files moved"});
    const fs::path trash = platform::Trash::homeTrash();
    std::size_t trashedSidecars = 0;
    // Found by extension and content, so the check does not depend on the name the item was given
    // in the Trash.
    for (const auto& entry : fs::directory_iterator(trash / "files"))
        if (entry.path().extension() == ".xmp" && test::readFile(entry.path()) == "copy's sidecar") ++trashedSidecars;
    EXPECT_EQ(trashedSidecars, 1u);

    lines = test::bufferedLogLines([&] {
        manager->redo();
        MainQueue::drain();
    });
    EXPECT_EQ(test::readFile(first), "not really an image");
    EXPECT_TRUE(fs::exists(second));
    EXPECT_FALSE(fs::exists(sidecarOf(first)));  // the copy comes back without its sidecar
    EXPECT_EQ(test::linesWith(lines, "↪️ redo: a copy.jpg taken back from the Trash").size(), 1u);

    // Emptied from the Trash in between, the copies cannot come back.
    manager->undo();
    MainQueue::drain();
    fs::remove_all(trash / "files");
    fs::remove_all(trash / "info");
    lines = test::bufferedLogLines([&] {
        manager->redo();
        MainQueue::drain();
    });
    EXPECT_FALSE(fs::exists(first));
    // One line for each of the two copies: the first failure does not end the redo.
    EXPECT_EQ(test::linesWith(lines, " is no longer in the Trash — it cannot be made again").size(), 2u);
}

TEST_F(BrowserUndoApply, UndoingMoveToTrashPutsThePhotoAndItsSidecarsBack) {
    const fs::path photo = image("p.jpg");
    const fs::path acr = photo.parent_path() / "p.acr";
    test::writeFile(sidecarOf(photo), "p's sidecar");
    test::writeFile(acr, "p's edits");
    std::vector<BrowserUndo::TrashedFile> moved;
    for (const fs::path& file : {photo, sidecarOf(photo), acr})
        moved.push_back({file, platform::Trash::trashItem(file).value()});
    undo->registerTrashedFiles(moved, "Move to Trash");
    EXPECT_EQ(manager->undoMenuItemTitle(), "Undo Move to Trash");

    const fs::path trash = platform::Trash::homeTrash();
    // How many of the file and its Trash entry are in the Trash.
    const auto inTrash = [&](const char* name) {
        const fs::path info = trash / "info" / (std::string(name) + ".trashinfo");
        // 2 means the file and its entry are both there, 0 that neither is. A 1 would be half a
        // move, such as an entry left behind after its file went back.
        return int(fs::exists(trash / "files" / name)) + int(fs::exists(info));
    };
    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(test::readFile(photo), "not really an image");
    EXPECT_EQ(test::readFile(sidecarOf(photo)), "p's sidecar");
    EXPECT_EQ(test::readFile(acr), "p's edits");
    for (const char* name : {"p.jpg", "p.xmp", "p.acr"}) EXPECT_EQ(inTrash(name), 0) << name;
    EXPECT_GE(rescans, 1);

    // Redo throws them away again, each with its own Trash entry, and a second undo finds them.
    manager->redo();
    MainQueue::drain();
    // The same plain names are expected again, which relies on the first undo having cleared both
    // the files and their entries.
    for (const char* name : {"p.jpg", "p.xmp", "p.acr"}) EXPECT_EQ(inTrash(name), 2) << name;
    EXPECT_FALSE(fs::exists(photo));
    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(test::readFile(sidecarOf(photo)), "p's sidecar");
    EXPECT_TRUE(fs::exists(acr));
}

// The sweep spares what an open transaction stored and what an undo stack still needs,
// even after the gesture fell out of the live list.
TEST_F(BrowserUndoApply, TheSweepSparesOpenTransactionsAndGesturesStillOnTheStack) {
    const fs::path a = image("a.jpg");
    const fs::path b = image("b.jpg");
    test::writeFile(sidecarOf(a), "a before");
    test::writeFile(sidecarOf(b), "b before");
    // Resizing gives the filler the full ceiling without writing that many bytes; with any blob
    // beside it the folder is over the limit. Called before each sweep, since an earlier one may
    // have taken the filler away.
    auto fillStore = [&] {
        fs::create_directories(store->folder());
        const fs::path filler = store->folder() / "filler";
        test::writeFile(filler, "");
        fs::resize_file(filler, UndoSnapshotStore::ceiling);
    };
    // Passes a function and not a finished set, so the store asks for the blobs to keep during the
    // sweep.
    auto sweep = [&] { store->sweepSnapshots([&] { return undo->keepSet(); }); };

    auto open = undo->beginTransaction("Set Rating");
    // Has to come before the write, to store "a before". The sweep below runs while this
    // transaction is still open, when no registered gesture names that blob yet.
    open->record(a);
    fillStore();
    sweep();
    EXPECT_TRUE(store->readBlob(platform::SHA256::hexHash("a before")));
    test::writeFile(sidecarOf(a), "a after");
    open->finish();
    // With the transaction gone, only the registered gesture can still keep the blob from the
    // sweep.
    open.reset();
    MainQueue::drain();

    SidecarUndoHook::perform("Set Color Label", [&] {
        // Announces the write while the old bytes are still on disk; after the write they could no
        // longer be stored.
        SidecarUndoHook::willWriteSidecar(b);
        test::writeFile(sidecarOf(b), "b after");
    });
    MainQueue::drain();
    // Undo and redo of the newest gesture push the first one out of the live list.
    for (int i = 0; i < 26; ++i) {
        manager->undo();
        manager->redo();
    }
    MainQueue::drain();
    for (const UndoGesture& gesture : undo->live()) EXPECT_EQ(gesture.actionName, "Set Color Label");
    fillStore();
    sweep();

    manager->undo();
    // The second undo reaches the gesture that has left the live list, so its bytes must have
    // outlasted the sweep above.
    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(test::readFile(sidecarOf(a)), "a before");
    EXPECT_EQ(test::readFile(sidecarOf(b)), "b before");
}

// The app's services keep sync's reset tombstones in step with what undo and redo leave.
TEST(BrowserUndoServicesStandard, ResetTombstonesGoToLibrarySync) {
    test::TempDir dir;
    const std::filesystem::path image = dir / "reset.jpg";
    const BrowserUndoServices services = BrowserUndoServices::standard();
    // Stops the test before either is called, as a service that is not set could not be.
    ASSERT_TRUE(services.recordResetTombstone && services.clearResetTombstone);
    // The test makes no file at this path: recording, finding and clearing the tombstone need only
    // the path.
    services.recordResetTombstone(image);
    EXPECT_TRUE(XMPSyncApplier::resetTombstoneDate(image));
    services.clearResetTombstone(image);
    EXPECT_FALSE(XMPSyncApplier::resetTombstoneDate(image));
}

TEST_F(BrowserUndoApply, UndoingAResetBringsBackSidecarsWhoseExtensionIsInCapitals) {
    // Card readers write IMG_1.XMP and IMG_1.ACR; the reset deletes both, so both come back.
    const fs::path photo = image("IMG_1.jpg");
    const fs::path xmp = photo.parent_path() / "IMG_1.XMP";
    const fs::path acr = photo.parent_path() / "IMG_1.ACR";
    test::writeFile(xmp, "xmp bytes");
    test::writeFile(acr, "acr bytes");
    SidecarUndoHook::perform("Reset XMP Metadata", [&] {
        // One call with the photo's own path covers both sidecars, and it must come before the
        // removal, while there are bytes to keep.
        SidecarUndoHook::willWriteSidecar(photo);
        fs::remove(xmp);
        fs::remove(acr);
    });
    MainQueue::drain();

    manager->undo();
    MainQueue::drain();
    // Read under the names in capitals: coming back as IMG_1.xmp would not do on a case-sensitive
    // file system.
    EXPECT_EQ(test::readFile(xmp), "xmp bytes");
    EXPECT_EQ(test::readFile(acr), "acr bytes");
}

// A photo that keeps a sidecar under its stem and another tool's under its full name: a rating
// reaches both and a reset takes both, and the undo of either puts both back byte for byte, so
// the two never say different things.
TEST_F(BrowserUndoApply, UndoPutsBackBothSidecarsOfAPhotoThatKeepsTwo) {
    const fs::path photo = image("b.jpg");
    const fs::path stemSidecar = sidecarOf(photo);
    const fs::path fullName = photos / "b.jpg.xmp";
    fs::copy_file(test::fixturesDir() / "exiv2-0.27.6/BlueSquare.xmp", stemSidecar);
    fs::copy_file(test::fixturesDir() / "exiftool-12.57/XMP.xmp", fullName);
    // Reads the files anew at each call. Index 0 is the sidecar under the stem, b.xmp, and index 1
    // the one under the full name, b.jpg.xmp.
    const auto both = [&] { return std::vector<std::string>{test::digestOf(stemSidecar), test::digestOf(fullName)}; };
    const std::vector<std::string> before = both();

    SidecarUndoHook::perform("Set Rating", [&] { ASSERT_TRUE(rating.setRating(5, photo)); });
    MainQueue::drain();
    const std::vector<std::string> rated = both();
    ASSERT_NE(rated[0], before[0]);
    // Both must have changed, or the undo could leave one of them out unnoticed.
    ASSERT_NE(rated[1], before[1]);
    manager->undo();
    MainQueue::drain();
    EXPECT_EQ(both(), before);

    SidecarUndoHook::perform("Reset XMP Metadata", [&] {
        SidecarUndoHook::willWriteSidecar(photo);
        std::size_t removed = 0;
        ASSERT_TRUE(XMPWriter::removeSidecars(photo, removed));
        EXPECT_EQ(removed, 2u);
    });
    MainQueue::drain();
    ASSERT_FALSE(fs::exists(stemSidecar));
    ASSERT_FALSE(fs::exists(fullName));
    manager->undo();
    MainQueue::drain();
    // Checked before the digests are taken, so that a missing file is reported as missing.
    ASSERT_TRUE(fs::exists(stemSidecar) && fs::exists(fullName));
    EXPECT_EQ(both(), before);
}

}  // namespace
}  // namespace vt
