// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/RawProxy/ProxyQuarantine.h"

#include <algorithm>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests how recovery takes up work left in the database: it queues rows that owe a record or
// thumbnails, declares their folders, settles leftover debts and handles the file left by an
// interrupted proxy. Two one-time backfills run with it until their keys are set in the defaults,
// so most tests set those keys first. A pump that finds an empty queue but unpaid rows schedules
// another recovery, and the test clock drives these retries. Recovery goes on after the call that
// starts it, so checks come after drainCore or a clock advance.
constexpr const char* kRecovered = " folders still to send, taken up from the local database";

class LibrarySyncRecoveryTest : public LibrarySyncCoreTest {
protected:
    void recover() { onWork([&] { core->recoverPending(); }); }
    // Keeps both one-time backfills from adding folders and lines to what a test looks at.
    void backfillsDone() {
        defaults.set(LibrarySyncCore::folderPreviewBackfilledKey, Value(true));
        defaults.set(LibrarySyncCore::deviceIdentityBackfilledKey, Value(true));
    }
    // Rows whose files are missing from a mounted disk: the pump can build no record for
    // them, so they stay pending however often they are queued.
    std::vector<AssetRow> missingRows(const FolderRow& folder, int count, std::int64_t pending = Pending::record) {
        std::vector<AssetRow> made;
        for (int i = 0; i < count; ++i) {
            AssetRow r = addRow(folder, "m" + std::to_string(i) + ".jpg", pending);
            // Each date is one second later than the one before, which gives the rows a definite
            // order. The limit test expects m0 to m499 to be taken first.
            r.fileModifiedAt = Date(std::chrono::seconds(1600000000 + i));
            EXPECT_TRUE(store->upsertAsset(r));
            made.push_back(r);
        }
        return made;
    }
    // The range leaves out its end: 500 to 600 gives the 100 rows m500 to m599.
    static std::vector<UUID> ids(const std::vector<AssetRow>& rows, std::size_t from, std::size_t to) {
        std::vector<UUID> out;
        for (std::size_t i = from; i < to; ++i) out.push_back(rows[i].assetID);
        return out;
    }
};

TEST_F(LibrarySyncRecoveryTest, TheCrashFenceQuarantinesItsFileAndClearsThatPhotosProxyBit) {
    backfillsDone();
    paused = true;
    const auto folder = addFolder(base / "Trip");
    const auto raw = addRow(folder, "IMG_1.CR2", Pending::thumb | Pending::proxy);
    const fs::path fence = proxyCrashFencePath();
    const std::string rawPath = (base / "Trip" / "IMG_1.CR2").string();

    // Sync off: nothing runs, the fence included.
    writeFile(fence, rawPath);
    enabled = false;
    recover();
    drainCore();
    EXPECT_TRUE(fs::exists(fence));
    EXPECT_EQ(row(raw.assetID)->pendingMask, Pending::thumb | Pending::proxy);

    enabled = true;
    recover();
    drainCore();
    EXPECT_FALSE(fs::exists(fence));
    const auto quarantined = quarantinedProxyPaths();
    EXPECT_NE(std::find(quarantined.begin(), quarantined.end(), rawPath), quarantined.end());
    // Only the proxy bit goes. The thumbnail debt stays, so the photo itself is still sent.
    EXPECT_EQ(row(raw.assetID)->pendingMask, Pending::thumb);

    // An empty fence names nothing and stays where it is.
    writeFile(fence, "");
    recover();
    drainCore();
    EXPECT_TRUE(fs::exists(fence));
    // Recovery leaves an empty fence in place, so the test has to remove it.
    fs::remove(fence);
}

TEST_F(LibrarySyncRecoveryTest, RowsOwingWorkAreQueuedWithTheirFoldersAndOrphanDebtsAreSettled) {
    backfillsDone();
    paused = true;
    const auto trip = addFolder(base / "Trip");
    const auto home = addFolder(base / "Home");
    const auto queued = addRow(trip, "a.jpg", Pending::record | Pending::thumb);
    const auto owed = addRow(home, "b.jpg", Pending::thumb | Pending::proxy);
    // This row and the next owe neither record nor thumbnails, so no upload would ever clear their
    // bits and recovery sets them to 0 itself.
    const auto xmpOnly = addRow(trip, "c.jpg", Pending::xmp);
    const auto proxyOnly = addRow(trip, "d.jpg", Pending::proxy | Pending::xmp);
    addRow(trip, "e.jpg", 0);
    // One of the two owing photos is already in the queue, to show that recovery does not add it
    // twice.
    onWork([&] { core->enqueue(queued.assetID); });

    recover();
    drainCore();
    const auto s = core->snapshot();
    EXPECT_EQ(s.outbox.size(), 2u);
    EXPECT_EQ(std::count(s.outbox.begin(), s.outbox.end(), queued.assetID), 1);
    EXPECT_EQ(std::count(s.outbox.begin(), s.outbox.end(), owed.assetID), 1);
    std::vector<UUID> folders = s.folderOutbox;
    // Both lists are sorted because the order of the folders is not part of what is promised.
    std::sort(folders.begin(), folders.end());
    std::vector<UUID> expected{trip.folderID, home.folderID};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders, expected);
    EXPECT_TRUE(staging->folder(trip.folderID));
    EXPECT_EQ(row(xmpOnly.assetID)->pendingMask, 0);
    EXPECT_EQ(row(proxyOnly.assetID)->pendingMask, 0);
    EXPECT_EQ(row(owed.assetID)->pendingMask, Pending::thumb | Pending::proxy);  // the pump clears that one
    EXPECT_EQ(logged("☁️ Sync: 2 orphaned debts (xmp/proxy) settled by the recovery"), 1u);
    // The count covers every photo owing work, including the one that was queued before.
    EXPECT_EQ(logged(std::string("☁️ Sync: 2 photos and 2") + kRecovered), 1u);
    EXPECT_EQ(reports().size(), 1u);  // the pump ran (and, paused, only reported)
}

TEST_F(LibrarySyncRecoveryTest, BackfillsRunOnceAndTheDeviceIdentityOneDoesNotPump) {
    const auto trip = addFolder(base / "Trip");
    const auto home = addFolder(base / "Home");
    recover();
    drainCore();
    EXPECT_EQ(logged("☁️ Sync: whole mosaic cache — 0 ready ones staged again, the others are composed and "
                     "sent up by themselves"),
              1u);
    EXPECT_EQ(logged("☁️ Sync: 2 folders declared again as «Studio»"), 1u);
    EXPECT_EQ(core->snapshot().folderOutbox.size(), 2u);
    EXPECT_EQ(staging->folder(home.folderID)->deviceName, "Studio");
    // Neither folder has a photo that owes anything, and declaring folders again does not by
    // itself call the pump.
    EXPECT_TRUE(reports().empty());

    recover();
    drainCore();
    // The two lines are those of the first run, so the second recovery added none.
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(core->snapshot().folderOutbox.size(), 2u);
    // Every enrolled folder's preview is recomposed at each recovery.
    std::lock_guard guard(mutex);
    // Two folders at two recoveries make four previews, two for each folder.
    EXPECT_EQ(refreshedPreviews.size(), 4u);
    EXPECT_EQ(std::count(refreshedPreviews.begin(), refreshedPreviews.end(), fs::path(trip.macPath)), 2);
}

TEST_F(LibrarySyncRecoveryTest, TheFolderPreviewBackfillSendsPreviewsAlreadyComposedAsMosaics) {
    // Only the identity backfill is marked as done, so the preview backfill runs alone and the
    // folder queue shows its work only.
    defaults.set(LibrarySyncCore::deviceIdentityBackfilledKey, Value(true));
    paused = true;
    const auto trip = addFolder(base / "Trip");
    addFolder(base / "Home");
    fs::path preview = FavoriteThumbnailStore::previewFileURL(trip.macPath, base / "FavoritePreviews");
    // The extension is appended to the path as text; joining with a slash would make it a file
    // inside a folder.
    preview += ".png";
    writeFile(preview, "png bytes");
    recover();
    drainCore();
    EXPECT_EQ(logged("☁️ Sync: whole mosaic cache — 1 ready ones staged again"), 1u);
    EXPECT_EQ(readFile(core->folderMosaicDirectory() / (trip.folderID.string() + ".png")), "png bytes");
    EXPECT_TRUE(staging->folder(trip.folderID)->thumbnail);
    // Home has no composed preview yet, so it is not queued.
    EXPECT_EQ(core->snapshot().folderOutbox, std::vector<UUID>{trip.folderID});
}

TEST_F(LibrarySyncRecoveryTest, RowsBeyondTheLimitFollowInARetryOnceTheFirstAreSent) {
    backfillsDone();
    paused = true;
    const auto folder = addFolder(base / "Trip");
    // The 600 rows exceed by 100 what one recovery takes up, which is 500.
    const auto rows = missingRows(folder, 600);
    recover();
    drainCore();
    EXPECT_EQ(core->snapshot().outbox, ids(rows, 0, 500));

    // The first 500 are sent; the pump that follows finds nothing left to do but 100 rows.
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
        // Clearing the bits in the store stands for 500 finished uploads. The first failure ends
        // the loop and reaches the assertion.
        for (std::size_t i = 0; i < 500; ++i)
            if (auto done = lite.clearPending(Pending::record, rows[i].assetID); !done) return done;
        return {};
    }));
    // The outbox still holds the 500 IDs; it has to be empty for the pump to look for unpaid rows
    // in the store.
    onWork([&] { core->clearQueues(); });
    paused = false;
    startAndSettle();
    onWork([&] { core->pumpOutbox(); });
    EXPECT_EQ(logged("☁️ Sync: work queue empty but 100 photos stay pending in the store — trying again in 60 s "
                     "(recoverPending): m500.jpg, m501.jpg, m502.jpg, m503.jpg, m504.jpg …"),
              1u);

    // Paused again, so that what the retry queues stays in the outbox to be compared.
    paused = true;
    // At 59.5 s only the first recovery may have logged its line; the remaining half second brings
    // the second.
    clock.advance(59.5);
    EXPECT_EQ(logged(kRecovered), 1u);
    clock.advance(0.5);
    EXPECT_EQ(logged(std::string("☁️ Sync: 100 photos and 1") + kRecovered), 1u);
    EXPECT_EQ(core->snapshot().outbox, ids(rows, 500, 600));
}

TEST_F(LibrarySyncRecoveryTest, RetriesDoubleUpToHalfAnHourAndASaveBringsBackTheShortWait) {
    backfillsDone();
    const auto folder = addFolder(base / "Trip");
    const auto rows = missingRows(folder, 1);
    // The engines have to run here, because a paused pump only reports and would not find the
    // stuck row that schedules a retry.
    startAndSettle();
    recover();
    drainCore();
    EXPECT_EQ(logged(kRecovered), 1u);
    EXPECT_EQ(logged("☁️ Sync: work queue empty but 1 photos stay pending in the store — trying again in 60 s "
                     "(recoverPending): m0.jpg"),
              1u);

    std::size_t runs = 1;
    // The wait doubles from 60 s to 960 s. The next step would be 1920 s but is held at 1800, and
    // the repeated value shows that it stays there.
    for (double delay : {60.0, 120.0, 240.0, 480.0, 960.0, 1800.0, 1800.0}) {
        // Stopping half a second short shows that the retry does not come early, and the other
        // half second that it does come.
        clock.advance(delay - 0.5);
        EXPECT_EQ(logged(kRecovered), runs) << delay;
        clock.advance(0.5);
        EXPECT_EQ(logged(kRecovered), ++runs) << delay;
    }

    // A photo record went up: the retry waiting 30 min gives way to one after 60 s.
    onWork([&] { core->assetSaved(uuid(4242), std::nullopt); });
    drainCore();
    clock.advance(60.0);
    EXPECT_EQ(logged(kRecovered), ++runs);
    // Sync off: the retry finds nothing to do and schedules no further one.
    enabled = false;
    // Two hours is well past the longest wait of 1800 s, so a retry still able to act would have
    // logged its line by now.
    clock.advance(7200.0);
    EXPECT_EQ(logged(kRecovered), runs);

    // Sync on again with the row paid: the retry waiting for it is dropped.
    enabled = true;
    recover();
    drainCore();
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.clearPending(Pending::record, rows[0].assetID); }));
    // With the row paid, this pump finds nothing pending and has to cancel the retry that the last
    // recovery led to.
    onWork([&] { core->pumpOutbox(); });
    // A recovery without owing rows would not log the usual line, so recoveries are counted by the
    // previews they recompose. The lock is needed because the list is shared with the callback
    // that fills it.
    const auto refreshes = [&] {
        std::lock_guard guard(mutex);
        return refreshedPreviews.size();
    };
    const std::size_t before = refreshes();
    clock.advance(300.0);  // past the 240 s the next retry would have waited
    EXPECT_EQ(refreshes(), before);
}

}  // namespace
}  // namespace vt::test
