// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "VTLibraryKit/VTSchema.h"

#include <future>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Enrolment with the pump paused: what the scan result leaves for the pump stays queued.
class LibrarySyncEnrolmentTest : public LibrarySyncCoreTest {
protected:
    // The base SetUp has already built the core by the time paused turns true. That still takes
    // effect because the core's isPaused callback reads the flag on every call. The hooks just
    // note that they were called, so tests can check what an enrolment set off.
    void SetUp() override {
        LibrarySyncCoreTest::SetUp();
        paused = true;
        // Compares the last path component, so base / "Private" is excluded wherever base lies.
        hooks.isExcluded = [this](const fs::path& folder) { return folder.filename() == "Private"; };
        hooks.showScanning = [this](const std::string& name) { scanningShown.push_back(name); };
        hooks.refreshEngineAndAccount = [this] { ++engineRefreshes; };
        hooks.refreshFavouritePreview = [this](const fs::path& folder) { previewsRefreshed.push_back(folder); };
    }

    // The error_code overload gives an empty list for a folder that does not exist instead of
    // throwing. Directory order is unspecified, hence the sort.
    static std::vector<fs::path> imagesOf(const fs::path& folder) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".jpg") out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Lists the images at the moment of the call, so a test must put its files in place first.
    // Returning after drainCore lets results be checked straight away, but the main queue has not
    // run: anything posted there still waits for MainQueue::drain.
    void enrol(const fs::path& folder) {
        fs::create_directories(folder);
        core->enrollBrowsedFolder(folder, imagesOf(folder), hooks);
        drainCore();
    }
    // Flattens two layers into one: a lookup that gives no result and a lookup that finds no row
    // both come back as nullopt.
    std::optional<FolderRow> folderAt(const fs::path& folder) {
        auto found = store->folderWithMacPath(folder.string());
        return found ? *found : std::nullopt;
    }

    // Handed to each enrolment. The hooks write the members below without a lock, so read those
    // after enrol has drained the queues.
    LibrarySyncCore::Enrolment hooks;
    std::vector<std::string> scanningShown;
    int engineRefreshes = 0;
    std::vector<fs::path> previewsRefreshed;
};

// Five enrolments run here: A, B, C and A again with sync off, then Private with sync on. None of
// them may reach a hook or leave a folder row.
TEST_F(LibrarySyncEnrolmentTest, SyncOffLogsOnceAndExcludedFoldersAreSkipped) {
    enabled = false;
    // Three different folders share one notice, so it is held back per core and not per folder.
    for (const char* name : {"A", "B", "C"}) enrol(base / name);
    EXPECT_EQ(logged("☁️ Sync: off — browsed folders are not enrolled"), 1u);
    core->resetDisabledNotice();
    enrol(base / "A");
    // The log is never emptied, so the count adds up: one line from the loop and one after
    // resetDisabledNotice.
    EXPECT_EQ(logged("☁️ Sync: off"), 2u);

    enabled = true;
    enrol(base / "Private");
    EXPECT_EQ(logged("☁️ Sync: Private is among the excluded folders — skipped"), 1u);
    EXPECT_TRUE(scanningShown.empty());
    EXPECT_EQ(engineRefreshes, 0);
    EXPECT_FALSE(folderAt(base / "Private"));
    EXPECT_FALSE(folderAt(base / "A"));
}

// A folder without images still gets its row, its staged record and a place in the outbox, where
// the paused pump leaves it.
TEST_F(LibrarySyncEnrolmentTest, NewEmptyFolderIsDeclaredWithItsRecord) {
    enrol(base / "Trip");
    EXPECT_EQ(scanningShown, std::vector<std::string>{"Trip"});
    EXPECT_EQ(engineRefreshes, 1);
    EXPECT_EQ(previewsRefreshed, std::vector<fs::path>{base / "Trip"});
    EXPECT_EQ(logged("☁️ Sync Trip: applied +0 ~0 →0 xmp0 -0 (new folder)"), 1u);

    const auto row = folderAt(base / "Trip");
    ASSERT_TRUE(row);
    const auto s = core->snapshot();
    EXPECT_EQ(s.folderOutbox, std::vector<UUID>{row->folderID});
    const auto record = staging->folder(row->folderID);
    ASSERT_TRUE(record);
    std::optional<std::string> device;
    // The device ID is read on the work queue, like other direct calls into the core.
    onWork([&] { device = core->deviceID(); });
    EXPECT_EQ(record->displayName, "Trip");
    EXPECT_EQ(record->macPath, (base / "Trip").string());
    EXPECT_EQ(record->displayPath, row->displayPath);
    EXPECT_EQ(record->rootName, row->rootName);
    EXPECT_EQ(record->deviceID, *device);
    EXPECT_EQ(record->deviceName, "Studio");
    // With no preview counts to send, the record holds -1 for both, so an empty folder is not
    // declared as having 0 photos.
    EXPECT_EQ(record->photoCount, -1);
    EXPECT_EQ(record->totalBytes, -1);
    EXPECT_FALSE(record->thumbnail);
}

TEST_F(LibrarySyncEnrolmentTest, UnchangedRescanStagesNothingButStillReportsAndNotifies) {
    jpeg(base / "Trip", "a.jpg");
    enrol(base / "Trip");
    const auto afterFirst = core->snapshot();
    EXPECT_EQ(afterFirst.outbox.size(), 1u);
    // The first scan left its photo in the outbox because the pump is paused. Emptying the staging
    // area and the queues means that whatever is found there later comes from the second scan.
    staging->reset();
    onWork([&] { core->clearQueues(); });

    platform::MainQueue::drain();  // the first scan's notification
    std::vector<ValueMap> notes;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        LibrarySyncCore::deltaAppliedNotification, nullptr,
        [&](const platform::Notification& n) { notes.push_back(n.userInfo); });
    const auto reportsBefore = reports().size();
    enrol(base / "Trip");
    // The notification arrives through the main queue, which enrol does not run. Without this
    // drain before removeObserver, notes would stay empty.
    platform::MainQueue::drain();
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // A count of 1 also shows that the first scan, which found a.jpg, logged other figures.
    EXPECT_EQ(logged("☁️ Sync Trip: applied +0 ~0 →0 xmp0 -0"), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(*notes[0].at("folder").asString(), "Trip");
    EXPECT_EQ(*notes[0].at("summary").asString(), "+0 ~0 →0 xmp0 -0");
    EXPECT_EQ(staging->count(), 0u);
    const auto s = core->snapshot();
    EXPECT_TRUE(s.folderOutbox.empty());
    EXPECT_TRUE(s.outbox.empty());
    // A scan that queues nothing still reports the queue count once.
    EXPECT_EQ(reports().size(), reportsBefore + 1);
}

TEST_F(LibrarySyncEnrolmentTest, ANewerEnrolmentCancelsTheQueuedScan) {
    jpeg(base / "A", "a.jpg");
    jpeg(base / "B", "b.jpg");
    std::promise<void> release;
    // Holds the scanner's queue until both enrolments are made. Without it, the scan of A could
    // finish before B arrives and there would be nothing to cancel. share() makes the future
    // copyable, and so the task holding it.
    scanner->queue()->async([gate = release.get_future().share()] { gate.wait(); });
    core->enrollBrowsedFolder(base / "A", imagesOf(base / "A"), hooks);
    core->enrollBrowsedFolder(base / "B", imagesOf(base / "B"), hooks);
    release.set_value();
    drainCore();
    EXPECT_FALSE(folderAt(base / "A"));
    EXPECT_TRUE(folderAt(base / "B"));
    EXPECT_EQ(logged("applied"), 1u);
    // The cancelled scan of A ends quietly: neither applied nor logged as a failure.
    EXPECT_EQ(logged("failed"), 0u);
}

TEST_F(LibrarySyncEnrolmentTest, FailedScansAndAbsentDisksOnlyReport) {
    const auto before = reports().size();
    // Results are fed straight to applyScanResult, with no scan behind them, on the queue where
    // the core handles them.
    onWork([&] {
        core->applyScanResult(ScanError::store(Error{5, "disk cannot be read"}), base / "Trip");
        core->applyScanResult(ScanError::cancelled(), base / "Trip");
        ScanDelta absent;
        absent.root = base / "Gone";
        absent.rootUnavailable = true;
        // The delta carries a complete folder row, so the missing row checked below is due to
        // rootUnavailable and not to missing data.
        absent.folder = FolderRow{uuid(7), (base / "Gone").string(), "Gone", "Disk", "VantrelLibrary"};
        core->applyScanResult(absent, base / "Gone");
    });
    EXPECT_EQ(logged("☁️ Sync: scan of Trip failed — disk cannot be read"), 1u);
    const auto r = reports();
    // Three results give two reports. The first carries the error text and the second has no
    // message, which clears the error shown before.
    ASSERT_EQ(r.size(), before + 2);
    EXPECT_EQ(r[before].second, std::optional<std::string>("disk cannot be read"));
    EXPECT_EQ(r[before + 1].second, std::nullopt);
    EXPECT_FALSE(folderAt(base / "Gone"));
    EXPECT_TRUE(core->snapshot().folderOutbox.empty());
}

TEST_F(LibrarySyncEnrolmentTest, OnlyEntriesOwingTheirRecordAreQueuedAndDeletionsFollowTheFolder) {
    const auto folder = addFolder(base / "Trip");
    const auto gone = addRow(folder, "gone.jpg", 0);
    ScanDelta delta;
    delta.root = base / "Trip";
    delta.folder = folder;
    AssetRow recordOnly = addRow(folder, "r.jpg", 0), thumbOnly = addRow(folder, "t.jpg", 0);
    // The rows were stored with a pending mask of 0 and the masks are set on the local copies, so
    // the delta alone says what is owed. Of r.jpg and t.jpg, just the one with the record bit is
    // queued.
    recordOnly.pendingMask = Pending::record;
    thumbOnly.pendingMask = Pending::thumb;
    delta.entries.push_back({base / "Trip" / "r.jpg", recordOnly, {}, {}, {}, {}});
    delta.entries.push_back({base / "Trip" / "t.jpg", thumbOnly, {ScanChange::tiers}, {}, {}, {}});
    delta.deleted.push_back({gone.assetID, folder.macPath, "gone.jpg"});
    onWork([&] { core->applyScanResult(delta, base / "Trip"); });
    const auto s = core->snapshot();
    EXPECT_EQ(s.outbox, std::vector<UUID>{recordOnly.assetID});
    // A deletion is queued as asset ID and folder ID together, since the asset's row is removed
    // from the store in the same step.
    EXPECT_EQ(s.deleteOutbox, (std::vector<std::pair<UUID, UUID>>{{gone.assetID, folder.folderID}}));
    // The deletion changes the folder's count, so the folder's record is queued too.
    EXPECT_EQ(s.folderOutbox, std::vector<UUID>{folder.folderID});
    EXPECT_FALSE(row(gone.assetID));
}

// New cached levels change no count of the folder, but the photo owes its record again.
TEST_F(LibrarySyncEnrolmentTest, ARescanFindingOnlyNewThumbnailLevelsQueuesThePhoto) {
    const auto folder = addFolder(base / "Trip");
    AssetRow grown = addRow(folder, "g.jpg", 0);
    // Unlike t.jpg in the test above, this row has the record bit beside the thumb bit, and that
    // bit is what queues it.
    grown.pendingMask = Pending::record | Pending::thumb;
    ScanDelta delta;
    delta.root = base / "Trip";
    delta.folder = folder;
    delta.entries.push_back({base / "Trip" / "g.jpg", grown, {ScanChange::tiers}, {}, {}, {}});
    enabled = false;  // keeps the pump from draining the queue
    onWork([&] { core->applyScanResult(delta, base / "Trip"); });
    const auto s = core->snapshot();
    EXPECT_EQ(s.outbox, std::vector<UUID>{grown.assetID});
    EXPECT_TRUE(s.folderOutbox.empty());
}

TEST_F(LibrarySyncEnrolmentTest, SubfolderOfASharedFolderInheritsItsZone) {
    enrol(base / "Trip");
    const auto parent = folderAt(base / "Trip");
    ASSERT_TRUE(parent);
    const std::string zone = std::string(VTSchema::sharedZonePrefix) + UUID::random().string();
    // Gives the parent a shared zone directly in the store. It must happen before Day1 is
    // enrolled, as the child takes its zone when it is first enrolled.
    ASSERT_TRUE(store->setZoneName(zone, parent->folderID));

    enrol(base / "Trip" / "Day1");
    const auto child = folderAt(base / "Trip" / "Day1");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->zoneName, zone);
    // The engine controller must find the same zone for the child, because that is where its
    // records go.
    EXPECT_EQ(controller->zoneID(child->folderID), cloud::ZoneID(zone));
    EXPECT_EQ(logged("🤝 SHARE: “Day1” is made inside a shared folder — its records go to " + zone), 1u);

    // A folder with a shared zone of its own keeps it.
    enrol(base / "Trip" / "Day2");
    const auto own = folderAt(base / "Trip" / "Day2");
    const std::string ownZone = std::string(VTSchema::sharedZonePrefix) + UUID::random().string();
    ASSERT_TRUE(store->setZoneName(ownZone, own->folderID));
    // The new image gives the second scan a change to apply, so the zone is checked after a real
    // update of the folder.
    jpeg(base / "Trip" / "Day2", "x.jpg");
    enrol(base / "Trip" / "Day2");
    EXPECT_EQ(folderAt(base / "Trip" / "Day2")->zoneName, ownZone);
}

}  // namespace
}  // namespace vt::test
