// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Mirror/PublishedGallerySync.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Backend/ForwardingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ISO8601.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>

namespace vt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cloud::CloudBackend;
using cloud::CloudError;
using cloud::DatabaseScope;
using cloud::ForwardingBackend;
using Fault = cloud::FaultInjectingBackend::Fault;
using Operation = cloud::FaultInjectingBackend::Operation;
using Lines = std::vector<std::string>;

// Exercises the mirror that copies web galleries from the local list store to cloud records and
// brings other devices' galleries back. The sync object talks to a container whose backend is a
// chain: a wrapper that fails a chosen query page, then a fault injector, then an embedded server
// in a temporary directory. Tests prepare and inspect records on that server directly, so injected
// faults and query counts concern the sync's own calls. Start comes first, as it reads the cloud
// and connects the store's mirror callback; each step is then drained and judged by log lines,
// server records and the list.
constexpr const char* kDevice = "0A1B2C3D-0000-4000-8000-00000000000E";

// Passes everything through, except that the query call numbered `failingQuery` (from 1) fails.
class QueryPageFault final : public ForwardingBackend {
public:
    explicit QueryPageFault(std::shared_ptr<CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}
    // Zero means no failure, since the first call already counts as 1. Both counters are atomic
    // because queries may run away from the test's thread.
    std::atomic<int> failingQuery{0};
    std::atomic<int> queries{0};

    cloud::CloudResult<cloud::QueryPage> query(DatabaseScope s, const cloud::Query& q, const std::optional<cloud::QueryCursor>& c) override {
        // The call is counted before the comparison, and a failing one does not reach the inner
        // backend. With failingQuery at 3, calls 1 and 2 pass, 3 fails and 4 would pass again.
        if (++queries == failingQuery) return CloudError(cloud::ErrorCode::networkFailure, "the link broke");
        return inner().query(s, q, c);
    }
};

PublishedGalleryEntry syncGallery(const std::string& id, PublishedGalleryKind kind = PublishedGalleryKind::publicWeb) {
    PublishedGalleryEntry entry;
    entry.id = id;
    entry.title = "Gallery " + id;
    entry.createdAt = *platform::parseISO8601("2024-05-01T09:03:04Z");
    entry.link = "https://galleries.test/gallery/?g=" + id;
    entry.kind = kind;
    // The three source lists hold one element each, in step with photoCount. The asset ID is
    // empty, so the photo is known by path and name.
    entry.sourcePaths = std::vector<std::string>{"/p/" + id + ".jpg"};
    entry.sourceAssetIDs = std::vector<std::string>{""};
    entry.sourceNames = std::vector<std::string>{id + ".jpg"};
    entry.photoCount = 1;
    return entry;
}

// The mirror's lines among the captured ones.
Lines galleryLines(const Lines& lines) {
    Lines out;
    for (const auto& line : lines) {
        auto at = line.find("\U0001F535 galleries: ");
        // Whatever the logger puts before the marker is cut off, so the expected lines need no
        // knowledge of it.
        if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
}

ino_t syncInodeOf(const fs::path& file) {
    struct stat info {};
    // A missing file gives 0, so an unchanged number shows "not written" only where the file
    // already existed.
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class PublishedGallerySyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto embedded = cloud::embedded::EmbeddedBackend::open({dir / "account", "tester", nullptr});
        // A fatal failure here makes the test framework skip the test body, which would otherwise
        // use a null server.
        ASSERT_TRUE(embedded);
        server = *embedded;
        faults = std::make_shared<cloud::FaultInjectingBackend>(server);
        // The page counter sits outermost, so it counts each query the sync makes, including one
        // that the injector then fails.
        pages = std::make_shared<QueryPageFault>(faults);
        container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier, cloud::Environment::development, pages);
        store = std::make_unique<PublishedGalleryStore>(listFile());
        makeSync();
    }
    void TearDown() override {
        // Work still queued may use the sync and the store, so it is run before the sync is
        // dropped.
        settle();
        sync.reset();
    }

    fs::path listFile() const { return dir / "published-galleries.json"; }
    void makeSync() {
        // The database is asked for through a callback that reads the flag at that moment, so a
        // test can grant or withdraw the entitlement while the sync lives. Calling this again puts
        // a fresh, unstarted sync on the same store.
        sync = std::make_shared<PublishedGallerySync>(
            *store, [this] { return entitled ? container->privateCloudDatabase() : nullptr; }, [] { return std::string(kDevice); });
    }
    static void settle() { platform::MainQueue::drain(); }
    // The mirror's log lines written while the action ran and everything it started settled.
    static Lines logOf(const std::function<void()>& action) {
        return galleryLines(test::bufferedLogLines([&] {
            action();
            // Draining inside the capture catches lines written by work the action merely queued.
            settle();
        }));
    }

    void createLibraryZone() {
        ASSERT_TRUE(server->saveZones(DatabaseScope::privateScope, {cloud::RecordZone(PublishedGallerySync::libraryZoneID())})[0].result);
    }
    void putRecords(const std::vector<cloud::Record>& records) {
        // Requests are limited in size, so the records go up in slices; the last slice takes what
        // is left.
        for (std::size_t at = 0; at < records.size(); at += CloudBackend::maximumItemsPerRequest) {
            cloud::ModifyRequest request;
            const auto end = std::min(records.size(), at + CloudBackend::maximumItemsPerRequest);
            request.recordsToSave.assign(records.begin() + static_cast<std::ptrdiff_t>(at), records.begin() + static_cast<std::ptrdiff_t>(end));
            // Writes whole records over existing ones, so a test can put the same record name
            // again.
            request.savePolicy = cloud::SavePolicy::allKeys;
            ASSERT_FALSE(server->modifyRecords(DatabaseScope::privateScope, request).error);
        }
    }
    // The default device differs from kDevice, so these records look as if another computer had
    // published them.
    static cloud::Record recordOf(const PublishedGalleryEntry& entry, const std::string& device = "OTHER") {
        return entry.galleryRecord(device).makeRecord(PublishedGallerySync::libraryZoneID());
    }
    // The gallery records in the library zone, by name.
    std::map<std::string, cloud::Record> serverRecords() {
        std::map<std::string, cloud::Record> out;
        cloud::Query query;
        query.recordType = VTSchema::RecordType::publishedGallery;
        query.zoneID = PublishedGallerySync::libraryZoneID();
        std::optional<cloud::QueryCursor> cursor;
        do {
            auto page = server->query(DatabaseScope::privateScope, query, cursor);
            // A failed query ends the read with what was collected so far. An empty map can thus
            // also mean that the zone is missing.
            if (!page) return out;
            for (auto& record : page->records) out.emplace(record.recordID().recordName, record);
            cursor = page->cursor;
        } while (cursor);
        return out;
    }

    test::TempDir dir;
    std::shared_ptr<CloudBackend> server;
    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<QueryPageFault> pages;
    std::shared_ptr<cloud::Container> container;
    // Declared before the sync, which holds a reference to it: members are destroyed in reverse
    // order, so the store goes last.
    std::unique_ptr<PublishedGalleryStore> store;
    std::shared_ptr<PublishedGallerySync> sync;
    bool entitled = true;
};

TEST_F(PublishedGallerySyncTest, PublishingAWebGallerySavesOneRecordWithThisDevice) {
    createLibraryZone();
    sync->start();
    settle();
    // The library applier hands fetched galleries to the started mirror.
    EXPECT_TRUE(XMPSyncApplier::hooks().applyFetchedGalleries);
    EXPECT_TRUE(XMPSyncApplier::hooks().applyDeletedGalleries);
    const PublishedGalleryEntry entry = syncGallery("G");
    EXPECT_EQ(logOf([&] { store->upsert(entry); }), (Lines{"\U0001F535 galleries: \u201CGallery G\u201D (1 photos) synced to the cloud store"}));
    auto records = serverRecords();
    ASSERT_EQ(records.size(), 1u);
    // The record name is the gallery id behind the prefix "gallery-", so G is stored as
    // "gallery-G".
    auto saved = VTPublishedGalleryRecord::initFromRecord(records.at("gallery-G"));
    ASSERT_TRUE(saved);
    // Comparing the whole record also checks the device, which must come from the callback given
    // to the sync.
    EXPECT_EQ(*saved, entry.galleryRecord(kDevice));

    // Saved again whole: a field changed on the server is overwritten.
    cloud::Record edited = records.at("gallery-G");
    edited.set("title", std::string("changed elsewhere"));
    // Puts a foreign title on the server. The next upsert must win over it without reporting a
    // conflict.
    putRecords({edited});
    EXPECT_EQ(logOf([&] { store->upsert(entry); }).size(), 1u);
    EXPECT_EQ(*VTPublishedGalleryRecord::initFromRecord(serverRecords().at("gallery-G")), entry.galleryRecord(kDevice));

    // Other kinds are listed here only.
    EXPECT_TRUE(logOf([&] {
        store->upsert(syncGallery("S", PublishedGalleryKind::iCloudShare));
        store->upsert(syncGallery("L", PublishedGalleryKind::webLink));
    }).empty());
    EXPECT_EQ(serverRecords().size(), 1u);
}

TEST_F(PublishedGallerySyncTest, AnICloudShareGallerySavesNothingAndItsRemovalLogsNothing) {
    sync->start();
    settle();
    EXPECT_TRUE(logOf([&] {
        store->upsert(syncGallery("S", PublishedGalleryKind::iCloudShare));
        // Removals are passed on by id whatever the gallery's kind. This one meets a zone that
        // does not exist, which is not worth a log line.
        store->remove("S", PublishedGalleryStore::RemovalReason::unpublishedFromList);
    }).empty());
    // The zone is still missing, so neither the share nor its removal created it.
    EXPECT_TRUE(server->fetchZones(DatabaseScope::privateScope, {PublishedGallerySync::libraryZoneID()})[0].result.error().is(cloud::ErrorCode::zoneNotFound));
}

TEST_F(PublishedGallerySyncTest, RemovalsDeleteTheRecordAndLogOnlyRealFailures) {
    createLibraryZone();
    sync->start();
    settle();
    struct Case {
        // Error code to inject for the record, or none for a normal deletion.
        std::optional<int> fault;
        Lines expected;
        bool recordLeft;
    };
    const std::string reason = "tolta solo dall'elenco";
    // Codes 11 and 26 stay silent, while a network failure is logged. The record survives in all
    // three failing cases because the injected error stops the deletion on the server.
    const Case cases[] = {
        {std::nullopt, {"\U0001F535 galleries: unpublication passed on (gallery-G) \u2014 reason: " + reason}, false},
        {11, {}, true},
        {26, {}, true},
        {4, {"\U0001F535 galleries: unpublication of gallery-G not passed on \u2014 network failure (4): injected fault"}, true},
    };
    for (const auto& c : cases) {
        // The record is put on the server by hand and renewed for each case, as the first case
        // deletes it.
        putRecords({recordOf(syncGallery("G"))});
        // The store mirrors a removal only if it finds the id, so G must be listed. Saving it as a
        // share lists it without an upload that would add a log line.
        store->upsert(syncGallery("G", PublishedGalleryKind::iCloudShare));  // kept off the server
        if (c.fault) faults->injectForItem(Operation::modifyRecords, "gallery-G", Fault{*c.fault, {}, {}});
        EXPECT_EQ(logOf([&] { store->remove("G", PublishedGalleryStore::RemovalReason::forgottenLocally); }), c.expected)
            << c.fault.value_or(0);
        EXPECT_EQ(serverRecords().count("gallery-G"), c.recordLeft ? 1u : 0u) << c.fault.value_or(0);
    }
}

TEST_F(PublishedGallerySyncTest, AMissingZoneIsCreatedOnceAndTheSaveRepeatedOnce) {
    sync->start();
    settle();
    // The first save finds no zone, the zone is created and the save repeated; the single line
    // reports all of it.
    EXPECT_EQ(logOf([&] { store->upsert(syncGallery("G")); }),
              (Lines{"\U0001F535 galleries: library zone made, \u201CGallery G\u201D synced"}));
    EXPECT_EQ(serverRecords().size(), 1u);

    // The zone gone again, and the save after creating it fails too: one line, no retry.
    ASSERT_TRUE(server->deleteZones(DatabaseScope::privateScope, {PublishedGallerySync::libraryZoneID()})[0].result);
    // Two failures, one for the first save and one for the repeat. A third attempt would succeed
    // and leave a record, which the last check rules out.
    faults->inject(Operation::modifyRecords, Fault{26, "no zone", {}}, 2);
    EXPECT_EQ(logOf([&] { store->upsert(syncGallery("G")); }),
              (Lines{"\U0001F535 galleries: sending \u201CGallery G\u201D failed \u2014 zone not found (26): no zone"}));
    // The zone is there again, so it was created between the two failed saves.
    EXPECT_TRUE(server->fetchZones(DatabaseScope::privateScope, {PublishedGallerySync::libraryZoneID()})[0].result);
    EXPECT_TRUE(serverRecords().empty());
}

TEST_F(PublishedGallerySyncTest, StartsOnceAndOnlyWithTheEntitlement) {
    entitled = false;
    sync->start();
    // Without a database a start changes nothing and does not count, so it can be repeated and the
    // later one still works.
    sync->start();
    EXPECT_FALSE(sync->started());
    EXPECT_FALSE(store->cloudMirror);
    EXPECT_TRUE(logOf([&] { store->upsert(syncGallery("before")); }).empty());

    createLibraryZone();
    putRecords({recordOf(syncGallery("R1"))});
    entitled = true;
    sync->start();
    settle();
    EXPECT_TRUE(sync->started());
    EXPECT_TRUE(store->cloudMirror);
    // The gallery read from the cloud goes on top of "before", which was listed while the mirror
    // was off.
    EXPECT_EQ(store->entries->front().id, "R1");

    // Neither a second start reads again nor is a gallery listed before the start uploaded.
    putRecords({recordOf(syncGallery("R2"))});
    sync->start();
    settle();
    // The list holds "before" and R1. R2 reached the server after the first read and stays
    // unknown, since the second start does nothing.
    EXPECT_EQ(store->entries->size(), 2u);
    EXPECT_EQ(serverRecords().count("gallery-before"), 0u);

    // Losing the entitlement later: changes are ignored.
    entitled = false;
    // The callback stays connected to the store, but the database is asked for at each change and
    // is now null.
    EXPECT_TRUE(logOf([&] { store->upsert(syncGallery("after")); }).empty());
}

TEST_F(PublishedGallerySyncTest, TheInitialReadMergesEveryPageAtOnceOrNothing) {
    createLibraryZone();
    std::vector<cloud::Record> records;
    // Numbers from 1000 to 1449 give 450 ids. With the bad one that makes 451 records, enough for
    // three pages.
    for (int i = 0; i < 450; ++i) records.push_back(recordOf(syncGallery("R" + std::to_string(1000 + i))));
    PublishedGalleryEntry badLink = syncGallery("bad");
    // The record is fetched but cannot become an entry without a usable link, so the log and the
    // list count 450, not 451.
    badLink.link = "not a link";
    records.push_back(recordOf(badLink));
    putRecords(records);

    // The third of three pages fails: nothing is merged.
    pages->failingQuery = 3;
    EXPECT_EQ(logOf([&] { sync->start(); }),
              (Lines{"\U0001F535 galleries: first read failed \u2014 network failure (4): the link broke "
                     "[no harm: the local list stays as it was]"}));
    EXPECT_EQ(pages->queries, 3);
    EXPECT_TRUE(store->entries->empty());

    // Starts the count afresh; otherwise the check for three queries below would see six.
    pages->queries = 0;
    pages->failingQuery = 0;
    // A new sync can start and read again, while the store keeps its list.
    makeSync();
    int notifications = 0;
    auto subscription = store->entries.subscribe([&](const auto&) { ++notifications; });
    EXPECT_EQ(logOf([&] { sync->start(); }), (Lines{"\U0001F535 galleries: 450 publication(s) read from the cloud store at start-up"}));
    EXPECT_EQ(pages->queries, 3);
    EXPECT_EQ(store->entries->size(), 450u);
    // The pages are gathered first and merged in one step, so subscribers see one change and not
    // one per page or gallery.
    EXPECT_EQ(notifications, 1);

    // A read that finds only what the list holds logs the count and writes nothing.
    const ino_t before = syncInodeOf(listFile());
    makeSync();
    EXPECT_EQ(logOf([&] { sync->start(); }), (Lines{"\U0001F535 galleries: 450 publication(s) read from the cloud store at start-up"}));
    // The merge finds 450 equal entries, so neither the file nor the subscribers notice the second
    // read.
    EXPECT_EQ(syncInodeOf(listFile()), before);
    EXPECT_EQ(notifications, 1);
}

TEST_F(PublishedGallerySyncTest, AMissingIndexIsNamed) {
    // The injected error answers the query itself, so the test needs no zone and no records.
    faults->inject(Operation::query, Fault{12, "Field 'recordName' is not marked queryable", {}});
    const Lines lines = logOf([&] { sync->start(); });
    // The first line is the ordinary failure report; the second adds the advice about the index.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "\U0001F535 galleries: it looks like the missing INDEX \u2014 on VTPublishedGallery the recordName field is not marked "
              "QUERYABLE in this environment. The cloud store's schema must index recordName as QUERYABLE; "
              "until it does, this computer does not read the galleries published by OTHER devices "
              "\u2014 and unpublishes none of them.");
    // The wording decides, whatever its letter case and whichever of these codes, 10 or 12, comes
    // with it. An error with other wording is not taken for a missing index.
    EXPECT_TRUE(PublishedGallerySync::isMissingIndexError(CloudError(10, "Type is NOT MARKED indexable")));
    EXPECT_FALSE(PublishedGallerySync::isMissingIndexError(CloudError(4, "the link broke")));
}

TEST_F(PublishedGallerySyncTest, RecordsFromOtherDevicesEnterTheListAndAreNeverSentBack) {
    createLibraryZone();
    sync->start();
    settle();
    PublishedGalleryEntry badLink = syncGallery("bad");
    badLink.link = "no link";
    // Named like a gallery but of the asset type. The record type decides, so it must be passed
    // over.
    cloud::Record photo(VTSchema::RecordType::asset, cloud::RecordID("gallery-P", PublishedGallerySync::libraryZoneID()));
    const std::vector<cloud::Record> fetched = {recordOf(syncGallery("A")), photo, recordOf(badLink), recordOf(syncGallery("B"))};
    // Of four records two count: the photo has the wrong type and the bad link makes no entry.
    EXPECT_EQ(logOf([&] { sync->applyFetchedRecords(fetched); }), (Lines{"\U0001F535 galleries: 2 publication(s) from another device"}));
    EXPECT_EQ(store->entries->size(), 2u);
    // The galleries entered through a merge, which does not call the mirror, so nothing was
    // uploaded in return.
    EXPECT_TRUE(serverRecords().empty());
    EXPECT_TRUE(logOf([&] { sync->applyFetchedRecords({photo}); }).empty());

    // A withdrawal from elsewhere is not deleted again from here.
    putRecords({recordOf(syncGallery("A"))});
    const auto zone = PublishedGallerySync::libraryZoneID();
    // The prefix with no id behind it names no gallery, and "asset-A" is no gallery record. With
    // nothing left there is no log line.
    EXPECT_TRUE(logOf([&] { sync->applyDeletedRecordIDs({cloud::RecordID("gallery-", zone), cloud::RecordID("asset-A", zone)}); }).empty());
    // The line counts gallery ids received, not entries removed: X is not in the list, yet the
    // count is 2.
    EXPECT_EQ(logOf([&] { sync->applyDeletedRecordIDs({cloud::RecordID("gallery-A", zone), cloud::RecordID("gallery-X", zone)}); }),
              (Lines{"\U0001F535 galleries: 2 unpublication(s) from another device"}));
    ASSERT_EQ(store->entries->size(), 1u);
    EXPECT_EQ(store->entries->front().id, "B");
    // The record was put there by hand and is still present, which shows that no deletion was sent
    // from here.
    EXPECT_EQ(serverRecords().count("gallery-A"), 1u);
}

TEST_F(PublishedGallerySyncTest, ARemovalWaitsForTheUploadOfTheSameGallery) {
    createLibraryZone();
    sync->start();
    settle();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    sync->setUploadGateForTesting([&] {
        // Only the first upload is held. Later ones pass straight through, as setting the promise
        // a second time would throw.
        if (!first.exchange(false)) return;
        entered.set_value();
        released.wait();
    });
    store->upsert(syncGallery("G"));
    // Wait until the upload is really under way, so the removal is certain to come second. The
    // gate runs on another thread, or this one would block in it; the time limit turns a missing
    // upload into a failure instead of a hang.
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
    store->remove("G", PublishedGalleryStore::RemovalReason::unpublishedFromList);
    release.set_value();
    settle();
    // Had the deletion overtaken the held save, it would have found nothing to delete and the save
    // would then have left the record behind.
    EXPECT_EQ(serverRecords().count("gallery-G"), 0u);
}

}  // namespace
}  // namespace vt
