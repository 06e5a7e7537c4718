// SPDX-License-Identifier: GPL-3.0-or-later
// Routing fetched records and deletions, the batch summary and what follows a batch.
#include "DownstreamTestLibrary.h"

#include "Platform/Notifications/NotificationCenter.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"

namespace vt::test {
namespace {

using Scope = cloud::DatabaseScope;

// The second argument is the rating: the 4 in kRoutingNewer is the number the rating notification
// is later expected to carry. The times 08:00, 09:00 and 10:00 put the older, local and newer
// documents in a fixed order, so a test picks the outcome by choosing which one to send and which
// to leave on the disk.
const std::string kRoutingLocal = sidecarText("2024-05-01T09:00:00Z", 2, "+0.10");
const std::string kRoutingNewer = sidecarText("2024-05-01T10:00:00Z", 4, "+1.00");
const std::string kRoutingOlder = sidecarText("2024-05-01T08:00:00Z", 1, "-1.00");

// Every "XMPRatingChanged" posted while it lives.
class RatingChanges {
public:
    // The callback captures this, so the object has to stay where it is while it is registered.
    RatingChanges() {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            "XMPRatingChanged", nullptr, [this](const platform::Notification& n) {
                std::lock_guard guard(lock_);
                // A post without an integer rating is stored as -99, so it shows up as a mismatch
                // in the comparison instead of passing for a real rating.
                posts_.emplace_back(*n.userInfo.at("imageURL").asString(), n.userInfo.at("rating").asInt().value_or(-99));
            });
    }
    // Unregistering happens in the destructor body, before lock_ and posts_ are destroyed, because
    // the callback uses both.
    ~RatingChanges() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    // Returns a copy taken under the lock, so the caller can compare it while further posts may
    // still arrive.
    std::vector<std::pair<std::string, std::int64_t>> posts() {
        std::lock_guard guard(lock_);
        return posts_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::int64_t>> posts_;
    platform::ObserverToken token_;
};

class RoutingTest : public DownstreamLibrary {
protected:
    // Guards uploads, which the applier's callback fills and uploaded() copies.
    std::mutex uploadsLock;
    std::vector<UUID> uploads;

    void SetUp() override {
        DownstreamLibrary::SetUp();
        // The applier comes from the base class, so the base SetUp has to run before this hook is
        // set. IDs are appended without removing duplicates, so a photo queued twice would appear
        // twice.
        applier->onNeedsUpload = [this](const UUID& id) {
            std::lock_guard guard(uploadsLock);
            uploads.push_back(id);
        };
    }
    std::vector<UUID> uploaded() {
        std::lock_guard guard(uploadsLock);
        return uploads;
    }
};

// One photo for each of three outcomes. W has no sidecar and no recorded digest, so the document
// is written. E is recorded with the digest of the very document that arrives, so it counts as
// already in line. K holds a 09:00 sidecar and receives the 08:00 one, so the local copy stays.
// Only W may then be announced, invalidated and queued for upload.
TEST_F(RoutingTest, ABatchIsSummedUpThenEachWrittenPhotoIsAnnouncedOnce) {
    const AssetRow written = addPhoto("W.CR2", "w");
    const AssetRow echoed = addPhoto("E.CR2", "e", digestOf(kRoutingNewer));
    // The recorded digest matches the sidecar written next, so K's row and its file agree before
    // the older document arrives.
    const AssetRow kept = addPhoto("K.CR2", "k", digestOf(kRoutingLocal));
    writeFile(photos / "K.xmp", kRoutingLocal);
    RatingChanges ratings;

    const auto lines = bufferedLogLines([&] {
        applier->apply({assetRecord(written, kRoutingNewer), assetRecord(echoed, kRoutingNewer), assetRecord(kept, kRoutingOlder)},
                       Scope::privateScope);
        // The main queue is run before the expectations, so that whatever the batch posted there
        // has happened by then. The same drain follows the other batches.
        platform::MainQueue::drain();
    });
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: 3 records from the private database — 1 sidecars updated, 1 already in line, "
                                "1 kept local, 0 skipped"));
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: K.CR2 — the local copy is kept"));
    // The notification names the image, not its sidecar, and carries the rating 4 from
    // kRoutingNewer.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{(photos / "W.CR2").string(), 4}};
    EXPECT_EQ(ratings.posts(), expected);
    EXPECT_EQ(invalidatedImages(), std::vector<fs::path>{photos / "W.CR2"});
    EXPECT_EQ(uploaded(), std::vector<UUID>{written.assetID});
    EXPECT_EQ(readFile(photos / "W.xmp"), kRoutingNewer);
}

// The upload queue works with photos the database knows. This one can be found and written, so its
// views must refresh, but it has no row and must not be queued.
TEST_F(RoutingTest, AWrittenPhotoWithoutARowIsAnnouncedButNotUploaded) {
    writeFile(photos / "NoRow.CR2", "no row");
    // Built by hand and not put in the store, unlike the rows that addPhoto returns.
    AssetRow unknown;
    unknown.assetID = UUID::random();
    unknown.folderID = folderID;
    unknown.relativePath = "NoRow.CR2";
    // Taken from the same bytes as the file written above, so the record and the photo on the disk
    // agree.
    unknown.fingerprint = VTFingerprint::ofData("no row");
    // Found at the sender's path, which is this library's.
    cloud::Record record = assetRecord(unknown, kRoutingNewer, "", photos.string());
    RatingChanges ratings;

    applier->apply({record}, Scope::privateScope);
    platform::MainQueue::drain();
    EXPECT_EQ(ratings.posts().size(), 1u);
    EXPECT_EQ(invalidatedImages(), std::vector<fs::path>{photos / "NoRow.CR2"});
    EXPECT_TRUE(uploaded().empty());
}

// An empty document text yields a record with nothing to apply. It gets a log line of its own with
// the reason and is also counted in the summary, so the four counts still add up to the number of
// records.
TEST_F(RoutingTest, ARecordWithoutADocumentIsCountedAsSkipped) {
    const AssetRow row = addPhoto("Bare.CR2", "bare");
    const auto lines = bufferedLogLines([&] {
        applier->apply({assetRecord(row, "")}, Scope::privateScope);
        platform::MainQueue::drain();
    });
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: record skipped — Bare.CR2: the record carries no XMP document"));
    EXPECT_TRUE(contains(lines, "— 0 sidecars updated, 0 already in line, 0 kept local, 1 skipped"));
}

// The bound is inclusive: a file of exactly cap bytes is read in full, one of cap + 1 bytes is
// refused. makeIncoming is called directly, so no photo is touched.
TEST_F(RoutingTest, AnAttachedDocumentIsReadUpToItsBoundAndALargerOneIsRefused) {
    const AssetRow row = addPhoto("Big.CR2", "big");
    const std::size_t cap = VTSchema::maxXMPAssetBytes;
    for (const std::size_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        const fs::path file = dir.path() / ("xmp-" + std::to_string(size));
        // Only the length matters here, so spaces will do as the content.
        writeFile(file, std::string(size, ' '));
        // The record has no inline document, so any text in the result can only come from the
        // attached file.
        cloud::Record record = assetRecord(row, "");
        record.set(VTSchema::AssetField::xmpAsset, cloud::Asset(file));

        std::optional<XMPSyncApplier::Incoming> in;
        const auto lines = bufferedLogLines([&] { in = XMPSyncApplier::makeIncoming(record); });
        // A refused attachment doesn't make the whole record unreadable: an Incoming is still
        // returned, with an empty xml.
        ASSERT_TRUE(in);
        const bool refused = size > cap;
        EXPECT_EQ(in->xml.size(), refused ? 0u : cap);
        // Comparing with refused checks both directions: the message must appear for cap + 1 and
        // must be absent for cap.
        EXPECT_EQ(contains(lines, record.recordID().recordName + " — xmpAsset refused, " + std::to_string(size) +
                                      " bytes, more than the " + std::to_string(cap) + " allowed"),
                  refused);
    }
}

// Collects hook calls in the order they arrive, so a test can compare which services were reached,
// with how many items, and in what sequence.
struct HookLog {
    std::mutex lock;
    std::vector<std::string> calls;
    void add(const std::string& call) {
        std::lock_guard guard(lock);
        calls.push_back(call);
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return calls;
    }
};

// The hooks are set through a static function, so a second call replaces the recorders of the
// first. They hold log by reference, which means the log must outlive any batch that runs through
// them. Passing nullptr as foreign leaves that hook unset.
void installRecordingHooks(HookLog& log, std::function<std::set<cloud::RecordID>(const std::vector<cloud::Record>&)> foreign) {
    XMPSyncApplier::updateHooks([&log, foreign](XMPSyncApplier::Hooks& h) {
        h.foreignDeviceFolderIDs = foreign;
        h.applySharedFolderRecords = [&log](const auto& r) { log.add("sharedFolders " + std::to_string(r.size())); };
        h.receiveOriginals = [&log](const auto& r, Scope s) {
            // The scope is logged as its number: the expectations below have 2 for the private
            // database and 3 for the shared one.
            log.add("originals " + std::to_string(r.size()) + " scope " + std::to_string(static_cast<int>(s)));
        };
        h.applyFetchedGalleries = [&log](const auto& r) { log.add("galleries " + std::to_string(r.size())); };
        h.handleDeletedSharedFolderRecords = [&log](const auto& ids) { log.add("deletedShared " + std::to_string(ids.size())); };
        h.handleDeletedSharedScopeRecords = [&log](const auto& ids) { log.add("deletedSharedScope " + std::to_string(ids.size())); };
        h.applyDeletedGalleries = [&log](const auto& ids) { log.add("deletedGalleries " + std::to_string(ids.size())); };
        h.handleDeletedOriginalRequests = [&log](const auto& ids) { log.add("deletedRequests " + std::to_string(ids.size())); };
    });
}

// Another person's records reach only their services. Another device's go to its folder's
// copy; its photos' documents also reach this computer's own copy of a photo, found by the
// locate rules (here by the photo's row), and nothing else of this library.
TEST_F(RoutingTest, RecordsOfOtherPeopleReachOnlyTheirServicesAndOtherDevicesPhotosAlsoTheOwnCopy) {
    HookLog hooks;
    const AssetRow row = addPhoto("IMG.CR2", "img");
    const cloud::Record record = assetRecord(row, kRoutingNewer);

    installRecordingHooks(hooks, nullptr);
    auto lines = bufferedLogLines([&] {
        // The same record is sent twice, and both services report 2: the batch is handed over
        // whole, without merging duplicates.
        applier->apply({record, record}, Scope::sharedScope);
        platform::MainQueue::drain();
    });
    EXPECT_EQ(hooks.all(), (std::vector<std::string>{"originals 2 scope 3", "sharedFolders 2"}));
    // Not even a summary line is logged for the shared scope, since no sidecar is considered
    // there.
    EXPECT_FALSE(contains(lines, "Sync ↓"));
    EXPECT_FALSE(fs::exists(photos / "IMG.xmp"));

    HookLog privateHooks;
    // Declares each record it is given as belonging to another device's folder, which sends the
    // batch down that path although the scope is private.
    installRecordingHooks(privateHooks, [](const std::vector<cloud::Record>& records) {
        std::set<cloud::RecordID> ids;
        for (const auto& r : records) ids.insert(r.recordID());
        return ids;
    });
    lines = bufferedLogLines([&] {
        applier->apply({record}, Scope::privateScope);
        platform::MainQueue::drain();
    });
    // Galleries and originals are missing from the calls because the only record is foreign. Its
    // document is nevertheless applied to this library's photo, as the summary and the sidecar
    // show.
    EXPECT_EQ(privateHooks.all(), std::vector<std::string>{"sharedFolders 1"});
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: 1 records from the private database — 1 sidecars updated, 0 already in line, "
                                "0 kept local, 0 skipped"));
    EXPECT_EQ(readFile(photos / "IMG.xmp"), kRoutingNewer);
}

TEST_F(RoutingTest, OwnRecordsGoToGalleriesAndOriginalsAndTheirSidecarsAreApplied) {
    HookLog hooks;
    // An empty set means that nothing in the batch is foreign, so the shared folder service isn't
    // called at all.
    installRecordingHooks(hooks, [](const auto&) { return std::set<cloud::RecordID>{}; });
    const AssetRow row = addPhoto("IMG.CR2", "img");
    const cloud::Record gallery(VTSchema::RecordType::publishedGallery, cloud::RecordID("gallery-1"));
    applier->apply({assetRecord(row, kRoutingNewer), gallery}, Scope::privateScope);
    platform::MainQueue::drain();
    // Both services get the entire batch, photo and gallery together (2 each), and pick out what
    // concerns them. Galleries come before originals.
    EXPECT_EQ(hooks.all(), (std::vector<std::string>{"galleries 2", "originals 2 scope 2"}));
    EXPECT_EQ(readFile(photos / "IMG.xmp"), kRoutingNewer);
}

// After a refused save the photo still has to be sent again, so applyConflictRecord queues it
// whether the server's document is already in line, written or missing. The written case could be
// queued twice, once for the rewrite and once for the conflict, and must not be.
TEST_F(RoutingTest, TheServersCopyAfterARefusedSaveQueuesThePhotoOnceWhateverTheDecision) {
    const AssetRow echoed = addPhoto("E.CR2", "e", digestOf(kRoutingNewer));
    const AssetRow written = addPhoto("W.CR2", "w");
    const AssetRow bare = addPhoto("B.CR2", "b");
    applier->applyConflictRecord(assetRecord(echoed, kRoutingNewer), Scope::privateScope);
    applier->applyConflictRecord(assetRecord(written, kRoutingNewer), Scope::privateScope);
    applier->applyConflictRecord(assetRecord(bare, ""), Scope::privateScope);
    // A photo record this version cannot read (no folder reference) is queued all the same.
    const UUID unreadable = UUID::random();
    applier->applyConflictRecord(
        cloud::Record(VTSchema::RecordType::asset, cloud::RecordID(VTAssetID::assetRecordName(unreadable))),
        Scope::privateScope);
    platform::MainQueue::drain();
    // Comparing whole vectors checks the order as well as the absence of duplicates.
    EXPECT_EQ(uploaded(), (std::vector<UUID>{echoed.assetID, written.assetID, bare.assetID, unreadable}));

    // The same record fetched normally queues nothing but a rewritten photo.
    applier->apply({assetRecord(echoed, kRoutingNewer)}, Scope::privateScope);
    platform::MainQueue::drain();
    // Still the four from the conflicts: through apply, the echoed photo is in line and adds
    // nothing.
    EXPECT_EQ(uploaded().size(), 4u);
}

// Covers a photo whose folder changed zone, a photo with a sidecar, an ID without a row, and a
// folder that takes its remaining rows with it. The disk must look the same before and after.
TEST_F(RoutingTest, DeletionsForgetRowsButNeverTouchFiles) {
    HookLog hooks;
    installRecordingHooks(hooks, nullptr);
    // A folder that has moved into its own shared zone since.
    const UUID sharedFolder = UUID::random();
    const std::string sharedZone = VTSchema::sharedZoneName(sharedFolder);
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
        return lite.upsertFolder({sharedFolder, (photos / "Shared").string(), "Photos/Shared", "Photos", sharedZone});
    }));
    AssetRow moved = addPhoto("Moved.CR2", "moved");
    // The row is moved to the shared folder, whose zone differs from the library zone named in the
    // deletion. That difference is what makes the deletion stale: it reports the photo leaving its
    // old zone, not its removal.
    moved.folderID = sharedFolder;
    ASSERT_TRUE(store->upsertAsset(moved));
    const AssetRow gone = addPhoto("Gone.CR2", "gone");
    writeFile(photos / "Gone.xmp", kRoutingLocal);
    // Not named in the deletion list, so its row can only disappear through the deletion of the
    // folder.
    const AssetRow inFolder = addPhoto("InFolder.CR2", "in folder");
    const UUID neverSeen = UUID::random();
    // Taken after the last file is written, so a difference later on can only come from
    // applyDeletions.
    const auto before = snapshot(dir.path() / "Library");

    const cloud::ZoneID library(VTSchema::libraryZoneName);
    const auto lines = bufferedLogLines([&] {
        applier->applyDeletions({cloud::RecordID(VTAssetID::assetRecordName(moved.assetID), library),
                                 cloud::RecordID(VTAssetID::assetRecordName(gone.assetID), library),
                                 cloud::RecordID(VTAssetID::assetRecordName(neverSeen), library),
                                 cloud::RecordID(VTAssetID::folderRecordName(folderID), library)},
                                Scope::privateScope);
        platform::MainQueue::drain();
    });
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: deletion from VantrelLibrary ignored — that folder now lives in " +
                                    sharedZone + " (zone migration)"));
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: 2 photos and 1 folders removed from the cloud — forgotten by the local database, "
                                "the files on the disk were NOT touched"));
    EXPECT_EQ(rowOf(moved.assetID), moved);
    EXPECT_FALSE(rowOf(gone.assetID));
    EXPECT_FALSE(rowOf(inFolder.assetID)) << "a folder's rows go with it";
    // value() unwraps the store's reply, and the optional inside it must be empty: the lookup
    // works but finds no folder.
    EXPECT_FALSE(store->folder(folderID).value());
    EXPECT_EQ(snapshot(dir.path() / "Library"), before);
    // The services receive all 4 IDs, including the one the database ignored as stale.
    EXPECT_EQ(hooks.all(), (std::vector<std::string>{"deletedShared 4", "deletedGalleries 4", "deletedRequests 4"}));

    // Deletions of other kinds of records only reach their services.
    const auto quiet = bufferedLogLines([&] {
        applier->applyDeletions({cloud::RecordID("gallery-7"), cloud::RecordID("origreq-x")}, Scope::privateScope);
        // In the shared scope a photo ID goes to the shared scope and request services, and the
        // local row stays even though the ID matches it.
        applier->applyDeletions({cloud::RecordID(VTAssetID::assetRecordName(moved.assetID), library)}, Scope::sharedScope);
        platform::MainQueue::drain();
    });
    EXPECT_FALSE(contains(quiet, "Sync ↓"));
    EXPECT_EQ(rowOf(moved.assetID), moved);
    // The log isn't cleared in between, so the first three calls reappear, followed by three for
    // the private batch of 2 and two for the shared batch of 1.
    EXPECT_EQ(hooks.all(), (std::vector<std::string>{"deletedShared 4", "deletedGalleries 4", "deletedRequests 4", "deletedShared 2",
                                                     "deletedGalleries 2", "deletedRequests 2", "deletedSharedScope 1",
                                                     "deletedRequests 1"}));
}

// The same history is delivered twice. The first delivery adds a version and renders a preview;
// the second finds the version already there and must not render again.
TEST_F(RoutingTest, ReceivedHistoriesAreMergedAndOnlyNewVersionsRefreshThumbnails) {
    const AssetRow row = addPhoto("IMG.CR2", "img");
    const fs::path image = photos / "IMG.CR2";
    // Histories arrive by photo ID but are stored by image path, and this resolver connects the
    // two. It captures the test's locals by reference.
    RawEditHistory::setAssetIDResolver([&](const fs::path& p) -> std::optional<UUID> {
        if (p == image) return row.assetID;
        return std::nullopt;
    });
    std::mutex renderedLock;
    std::vector<fs::path> rendered;
    RawEditHistoryServices services;
    services.renderHoverPreview = [&](const fs::path& p, const RawDevelopClipboard::Payload&, int) {
        std::lock_guard guard(renderedLock);
        rendered.push_back(p);
        // No picture is returned, because the test only records which images a preview was asked
        // for.
        return std::optional<platform::Picture>();
    };
    RawEditHistory::setServices(services);

    RawDevelopClipboard::Payload payload;
    payload.values[0] = 0.7;
    // The version's time is fixed, 480000 hours or 20000 days after Date's zero, so both
    // deliveries carry an identical version.
    const VTAssetHistoryRecord history(row.assetID, {VTHistoryVersion{Date{} + std::chrono::hours(480000), "Anna", *payload.sortedJSONData()}}, 1);
    const cloud::Record record = history.makeRecord(cloud::ZoneID(VTSchema::libraryZoneName));

    applier->apply({record}, Scope::privateScope);
    platform::MainQueue::drain();
    EXPECT_EQ(RawEditHistory::versions(image).size(), 1u);
    {
        // The lock is held only inside this block: the render callback takes the same mutex, and
        // the next apply could not finish if it were still held here.
        std::lock_guard guard(renderedLock);
        EXPECT_EQ(rendered, std::vector<fs::path>{image});
    }

    applier->apply({record}, Scope::privateScope);
    platform::MainQueue::drain();
    std::lock_guard guard(renderedLock);
    EXPECT_EQ(rendered.size(), 1u) << "nothing new, nothing to render";
}

}  // namespace
}  // namespace vt::test
