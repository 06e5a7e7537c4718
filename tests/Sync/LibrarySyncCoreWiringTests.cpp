// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Downstream/XMPSyncApplier.h"

namespace vt::test {
namespace {

// A core built as the sync manager builds it, with the pump held back so the queues show
// what was put into them.
class LibrarySyncWiringTest : public LibrarySyncCoreTest {
protected:
    // The base fixture has to be set up first, because the context borrows its store, scanner,
    // pipeline, controller and bootstrap. The flag is cleared before build(), and isSyncEnabled
    // reads it afresh at each call, so a test can switch sync on later.
    void SetUp() override {
        LibrarySyncCoreTest::SetUp();
        enabled = false;
        LibrarySyncContext context;
        context.store = store;
        context.scanner = scanner;
        context.pipeline = pipeline;
        context.controller = controller;
        context.bootstrap = bootstrap;
        context.isSyncEnabled = [this] { return enabled.load(); };
        context.log = [](std::string) {};
        context.isInsideSharedMirror = [this](const std::filesystem::path& p) {
            return p.string().rfind((base / "Shared").string(), 0) == 0;
        };
        // One fixed ID for whatever file is asked about. A test that sees uuid(77) knows the
        // answer came from here and not from a store row.
        context.assetIDForMirroredFile = [](const std::filesystem::path&) { return std::optional<UUID>(uuid(77)); };
        context.noteSharedHistoryChanged = [this](const UUID& id) {
            // The hook runs on the core's work queue while the test thread reads the list, so both
            // sides take the mutex.
            std::lock_guard guard(mutex);
            sharedHistories.push_back(id);
        };
        wired = LibrarySyncCore::build(std::move(context));
    }
    void TearDown() override {
        // Blocks still waiting on the work queue may use the fixture, so they are run to the end
        // before anything is taken apart. RawEditHistory is static and would otherwise carry this
        // test's hooks into the next one.
        wired->work()->sync([] {});
        RawEditHistory::resetForTesting();
        LibrarySyncCoreTest::TearDown();
    }

    // A second core beside the fixture's own `core`, over the same store. Tests here must queue
    // and take snapshots through this one.
    std::shared_ptr<LibrarySyncCore> wired;
    std::vector<UUID> sharedHistories;
};

TEST_F(LibrarySyncWiringTest, TheEditHistoryAsksTheCoreForAssetIDs) {
    const FolderRow folder = addFolder(base / "Trip");
    const AssetRow row = addRow(folder, "a.jpg", 0);
    RawEditHistory::resetForTesting();
    wired->installEditHistoryHooks();
    EXPECT_EQ(RawEditHistory::assetID(base / "Trip" / "a.jpg"), std::optional<UUID>(row.assetID));
    EXPECT_EQ(RawEditHistory::assetID(base / "Trip" / "unknown.jpg"), std::nullopt);
    // A copy of a shared folder answers through its service, never through a store row.
    addRow(addFolder(base / "Shared" / "Anna"), "b.jpg", 0);
    // b.jpg has a store row of its own, yet uuid(77) is expected: the shared folder check comes
    // before the row.
    EXPECT_EQ(RawEditHistory::assetID(base / "Shared" / "Anna" / "b.jpg"), std::optional<UUID>(uuid(77)));
}

TEST_F(LibrarySyncWiringTest, NewHistoryVersionsQueueOnceOrGoToTheSharedService) {
    const AssetRow row = addRow(addFolder(base / "Trip"), "a.jpg", 0);
    wired->work()->sync([&] {
        wired->queueHistoryUpload(row.assetID);
        wired->queueHistoryUpload(row.assetID);
        // uuid(5) has no row in the store, so it cannot be queued here and is handed to
        // noteSharedHistoryChanged. The photo with a row is queued once although it was passed
        // twice.
        wired->queueHistoryUpload(uuid(5));
    });
    EXPECT_EQ(wired->snapshot().historyOutbox, std::vector<UUID>{row.assetID});
    std::lock_guard guard(mutex);
    EXPECT_EQ(sharedHistories, std::vector<UUID>{uuid(5)});
}

TEST_F(LibrarySyncWiringTest, FetchedRecordsGoToTheApplierWhichQueuesRewrittenPhotos) {
    ASSERT_TRUE(wired->applier());
    EXPECT_EQ(controller->downstream.lock(), std::static_pointer_cast<SyncDownstreamApplying>(wired->applier()));
    wired->applier()->onNeedsUpload(uuid(8));
    // The upload request reaches the outbox by way of the work queue. Running an empty block there
    // to its end lets the request finish before the snapshot is taken.
    wired->work()->sync([] {});
    EXPECT_EQ(wired->snapshot().outbox, std::vector<UUID>{uuid(8)});
    // The engine asked for a record that is no longer staged.
    controller->onPayloadMissing(uuid(9));
    wired->work()->sync([] {});
    EXPECT_EQ(wired->snapshot().outbox, (std::vector<UUID>{uuid(8), uuid(9)}));
}

TEST_F(LibrarySyncWiringTest, DuringAZoneMigrationTheQueuesFillButNothingReachesTheEngine) {
    // Sync is on and the engine has started, so the suspension is the one thing that can hold the
    // photo back. The ID must stay in the outbox for a later pump while the engine's pending list
    // stays empty.
    enabled = true;
    startAndSettle();
    wired->setMaintenanceSuspended(true);
    const AssetRow row = addRow(addFolder(base / "Trip"), "a.jpg", Pending::record);
    wired->work()->sync([&] { wired->enqueueAndPump(row.assetID); });
    EXPECT_EQ(wired->snapshot().outbox, std::vector<UUID>{row.assetID});
    EXPECT_TRUE(pending().empty());
}

TEST_F(LibrarySyncWiringTest, AZoneGoneFromTheSharedDatabaseReachesTheSharedFolderService) {
    // These hooks are shared by the whole process, so the earlier set is kept and put back once
    // the zone removal has been delivered.
    const XMPSyncApplierHooks saved = XMPSyncApplier::hooks();
    std::vector<std::string> removed;
    XMPSyncApplier::updateHooks([&](XMPSyncApplierHooks& hooks) {
        hooks.removeSharedZone = [&](const cloud::ZoneID& zone) { removed.push_back(zone.zoneName + "/" + zone.ownerName); };
    });
    ASSERT_TRUE(controller->onSharedZoneRemoved);
    controller->onSharedZoneRemoved(cloud::ZoneID("shared-x", "anna"));
    XMPSyncApplier::updateHooks([&](XMPSyncApplierHooks& hooks) { hooks = saved; });
    EXPECT_EQ(removed, std::vector<std::string>{"shared-x/anna"});
}

}  // namespace
}  // namespace vt::test
