// SPDX-License-Identifier: GPL-3.0-or-later
// The engine controller on the embedded back end: engines, zones, outgoing records,
// fetched records, engine state and the account.
#include "EngineControllerFixture.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Security/Entitlements.h"
#include "VTLibraryKit/VTSchema.h"

#include <clocale>
#include <fstream>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Change = cloud::PendingRecordZoneChange;

TEST_F(EngineControllerTest, TwoPhotosOfAFolderCreateTheLibraryZoneOnceAndEverySaveCallsBackWithItsTag) {
    startAndSettle();
    const UUID folder = uuid(1), a1 = uuid(11), a2 = uuid(12);
    const auto lines = bufferedLogLines([&] {
        staging->setFolder(folder, folderValue(folder));
        controller->queueFolderSave(folder);
        queuePhoto(a1, folder, "a1.jpg");
        queuePhoto(a2, folder, "a2.jpg");
        // One folder and two photos make three. The creation of the zone is queued as a database
        // change and is not part of this count.
        EXPECT_EQ(controller->pendingChangeCount(), 3);
        controller->sendNow();
        settle();
    });
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: zone VantrelLibrary queued to be made"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTFolder «Trip»"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAsset a1.jpg — metadata"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAsset a2.jpg — metadata"), 1u);

    ASSERT_TRUE(serverRecord(inLibrary(VTAssetID::folderRecordName(folder))));
    // Remembers the tag the server gave each photo, to compare it below with the one handed to the
    // callback.
    std::map<UUID, std::string> serverTags;
    for (const UUID& id : {a1, a2}) {
        auto record = serverRecord(inLibrary(VTAssetID::assetRecordName(id)));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->recordType(), "VTAsset");
        serverTags[id] = record->recordChangeTag();
        // When its sidecar document reached the server, by the server's clock.
        auto reached = store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.documentReachedServer(id); });
        // The outer check is for a failed store call, the inner one for a missing time; hence the
        // double dereference in the next check.
        ASSERT_TRUE(reached && *reached && record->modificationDate());
        // Compared with a slack of less than a microsecond instead of for equality, so that
        // rounding of the stored time does not matter.
        EXPECT_LT(std::chrono::abs(**reached - *record->modificationDate()), std::chrono::microseconds(1));
    }
    ASSERT_EQ(assetSaved.size(), 2u);
    for (const auto& [id, tag] : assetSaved) {
        ASSERT_TRUE(tag);
        EXPECT_EQ(*tag, serverTags[id]);
    }
    EXPECT_EQ(foldersSaved, std::vector<UUID>{folder});
    // A save that has been confirmed releases its staged value, so both the staging table and the
    // queue end up empty.
    EXPECT_EQ(staging->count(), 0u);
    EXPECT_EQ(controller->pendingChangeCount(), 0);
}

TEST_F(EngineControllerTest, ProxiesGoToTheLibrarysProxyZoneOrStayInTheSharedFoldersZone) {
    startAndSettle();
    const UUID libraryFolder = uuid(1), sharedFolder = uuid(2), a1 = uuid(11), a2 = uuid(12);
    const std::string sharedZone = VTSchema::sharedZoneName(sharedFolder);
    // Registers the shared folder's zone first. The zone of a change is settled when it is queued,
    // as the pending list shows before anything is sent.
    controller->setFolderZone(sharedZone, sharedFolder);
    for (const UUID& id : {a1, a2}) {
        VTAssetProxyRecord proxy;
        proxy.assetID = id;
        staging->setProxy(id, proxy);
    }
    controller->queueProxySave(a1, libraryFolder);
    controller->queueProxySave(a2, sharedFolder);
    // In the library, previews live in a zone apart from the photo records. A shared folder's
    // previews stay in the folder's own zone.
    const cloud::RecordID inProxies(VTAssetID::proxyRecordName(a1), cloud::ZoneID("VantrelLibrary-proxies"));
    const cloud::RecordID inShared(VTAssetID::proxyRecordName(a2), cloud::ZoneID(sharedZone));
    EXPECT_EQ(pending(), (std::vector<Change>{Change::saveRecord(inProxies), Change::saveRecord(inShared)}));

    controller->sendNow();
    settle();
    EXPECT_TRUE(serverRecord(inProxies));
    EXPECT_TRUE(serverRecord(inShared));
    EXPECT_EQ(staging->count(), 0u);

    // Back in the library zone, the folder's entry is gone.
    controller->setFolderZone("VantrelLibrary", sharedFolder);
    // A folder without an entry falls back to the library zone. Naming that zone therefore removes
    // the entry instead of storing it, and the map lists just the folders that live elsewhere.
    EXPECT_EQ(controller->zoneID(sharedFolder), SyncEngineController::libraryZoneID());
    EXPECT_TRUE(controller->folderZoneNames().empty());
}

TEST_F(EngineControllerTest, ASaveWithNothingStagedIsDroppedAndOnlyAPhotoAsksForItsPayload) {
    startAndSettle();
    const UUID folder = uuid(1), photo = uuid(11);
    // Both saves are queued with nothing in the staging table, so no record can be built when the
    // engine asks for one.
    controller->queueFolderSave(folder);
    controller->queueAssetSave(photo, folder);
    // Written straight into the engine's state, past the controller's queue methods, to get names
    // in the queue that do not parse as one of the known records.
    controller->privateEngine()->state().addPendingRecordZoneChanges(
        {Change::saveRecord(inLibrary("history-not-a-uuid")), Change::saveRecord(inLibrary("something-else"))});
    // A send for another zone finds nothing to batch.
    const cloud::SendChangesContext elsewhere{cloud::SyncReason::explicitly,
                                              {cloud::SyncScope::zoneIDs({cloud::ZoneID("Elsewhere")})}};
    EXPECT_FALSE(controller->nextRecordZoneChangeBatch(elsewhere, *controller->privateEngine()));
    // The folder, the photo and the two odd names are still queued: finding no batch for another
    // zone must not drop changes that lie outside the send's scope.
    EXPECT_EQ(controller->pendingChangeCount(), 4);
    controller->sendNow();
    settle();
    // The photo's owner is asked for the payload, while the folder and the two odd names go
    // without a callback. All four leave the queue, or they would come up again with the next
    // send.
    EXPECT_EQ(payloadMissing, std::vector<UUID>{photo});
    EXPECT_TRUE(foldersSaved.empty());
    EXPECT_TRUE(pending().empty());
}

TEST_F(EngineControllerTest, LogLinesCountBytesInDecimalUnitsWhateverTheLocale) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 KB"}, {999, "0 KB"}, {999999, "999 KB"}, {1000000, "1.0 MB"}, {2500000, "2.5 MB"}, {123456789, "123.5 MB"}};
    // Copied into a string, because a later setlocale() call may overwrite the text the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // German writes the decimal sign as a comma, so formatting that followed the locale would give
    // "1,0 MB". The locale goes by two spellings; if neither is installed the test stops here.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.utf8") || std::setlocale(LC_ALL, "de_DE.UTF-8"));
    for (const auto& c : cases) EXPECT_EQ(SyncEngineController::formatByteCount(c.bytes), c.text) << c.bytes;
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, previous.c_str());

    startAndSettle();
    // Makes a file of an exact size, so that the byte counts in the log lines can be worked out in
    // advance.
    auto file = [&](const std::string& name, std::size_t size) {
        writeFile(dir / name, std::string(size, 'x'));
        return makeFileAsset(dir / name);
    };
    const UUID folder = uuid(1), bare = uuid(11), full = uuid(12);
    staging->setAsset(bare, assetValue(bare, folder, "bare.jpg"));
    VTAssetRecord withThumbs = assetValue(full, folder, "full.jpg");
    // Four sizes adding up to 100,000 + 400,000 + 1,000,000 + 1,000,000 = 2,500,000 bytes, which
    // the log line shows as "×4 (2.5 MB)".
    withThumbs.thumb256 = file("t256", 100000);
    withThumbs.thumb = file("t512", 400000);
    withThumbs.thumb1024 = file("t1024", 1000000);
    withThumbs.thumb2048 = file("t2048", 1000000);
    staging->setAsset(full, withThumbs);
    VTFolderRecord plain = folderValue(uuid(2), "Plain"), mosaic = folderValue(uuid(3), "Mosaic");
    // 54,321 bytes are cut down to "54 KB" in the folder's line.
    mosaic.thumbnail = file("mosaic", 54321);
    staging->setFolder(uuid(2), plain);
    staging->setFolder(uuid(3), mosaic);
    VTAssetProxyRecord proxy;
    proxy.assetID = full;
    // No file is written at this path, so its size cannot be read when the record is built.
    proxy.proxy = makeFileAsset(dir / "missing.heic");
    staging->setProxy(full, proxy);

    auto& engine = *controller->privateEngine();
    // The upload lines are logged while a record is built, so calling recordToSave() is enough and
    // nothing has to be sent.
    const auto lines = bufferedLogLines([&] {
        for (const std::string& name : {VTAssetID::assetRecordName(bare), VTAssetID::assetRecordName(full),
                                        VTAssetID::folderRecordName(uuid(2)), VTAssetID::folderRecordName(uuid(3)),
                                        VTAssetID::proxyRecordName(full)})
            EXPECT_TRUE(controller->recordToSave(inLibrary(name), engine)) << name;
    });
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAsset bare.jpg — metadata"), 1u);
    // The search text matches part of a line, so the check before this one would also accept a
    // longer line. Finding no "metadata +" shows that the photo without previews mentions none;
    // the «Plain» folder is checked the same way.
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAsset bare.jpg — metadata +"), 0u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAsset full.jpg — metadata + pyramid ×4 (2.5 MB)"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTFolder «Plain»"), 1u);
    EXPECT_EQ(loggedCount(lines, "«Plain» + mosaic"), 0u);
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTFolder «Mosaic» + mosaic 54 KB"), 1u);
    // An unreadable file counts as nothing; the record goes anyway.
    EXPECT_EQ(loggedCount(lines, "☁️ ⇧ VTAssetProxy 00000000… — neutral preview 0 KB"), 1u);
}

TEST_F(EngineControllerTest, StartingTwiceMakesTheEnginesOnceAndStoppingTwiceReportsOnce) {
    const auto lines = bufferedLogLines([&] {
        EXPECT_EQ(controller->start().kind, Activity::Kind::idle);
        // Without this wait the first fetch could change the activity and the last sync date while
        // the second start() is being compared.
        settle();  // the engines' first fetch is done
        const Activity second = controller->start();
        // A start while the engines run hands back the current idle state with its date, and makes
        // no second pair of engines.
        EXPECT_EQ(second, Activity::idle(controller->lastSyncDate()));
        EXPECT_EQ(controller->start(), second);
        controller->stop();
        controller->stop();
    });
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: engines on for iCloud.ostrelapp.plumbrook (private + shared)"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: engines off"), 1u);
    const auto seen = seenActivities();
    // The second stop() finds nothing running and reports nothing, so listeners see one change.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Activity::stopped()), 1);
    EXPECT_FALSE(controller->isRunning());

    // Queued zone creations are forgotten with the engines.
    const auto again = bufferedLogLines([&] {
        startAndSettle();
        queuePhoto(uuid(11), uuid(1));
        queuePhoto(uuid(12), uuid(1));
        controller->stop();
        startAndSettle();
        queuePhoto(uuid(13), uuid(1));
    });
    // The first two photos share one creation. stop() forgets that it was queued, so the photo
    // after the restart queues it again: two lines for three photos. If the note outlived the
    // engines, the new ones would not be told to make the zone.
    EXPECT_EQ(loggedCount(again, "☁️ Sync: zone VantrelLibrary queued to be made"), 2u);
}

TEST_F(EngineControllerTest, EachEngineKeepsItsStateUnderItsOwnKeyAndAnUnreadableOneStartsFresh) {
    // Puts bytes that do not decode under the private engine's key before the first start. The
    // shared engine's key is left alone, so a complaint about it would mean that the two had been
    // mixed up.
    ASSERT_TRUE(store->withOpenStore([](VTSyncStoreLite& lite) {
        const std::string bad = "not json";
        return lite.setMetaValue(Bytes(bad.begin(), bad.end()), "engineState");
    }));
    const auto lines = bufferedLogLines([&] {
        startAndSettle();
        queuePhoto(uuid(11), uuid(1));
        settle();
    });
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: engine state cannot be read (engineState) — starting from scratch: "), 1u);
    EXPECT_EQ(loggedCount(lines, "cannot be read (sharedEngineState)"), 0u);

    // Uses EXPECT instead of ASSERT, because a googletest ASSERT cannot be used in a function that
    // returns a value. When something is missing the lambda falls back to an empty state, and the
    // comparisons after it fail in the ordinary way.
    auto decoded = [&](const std::string& key) {
        auto bytes = meta(key);
        EXPECT_TRUE(bytes) << key;
        auto state = cloud::StateSerialization::decode(bytes ? std::string(bytes->begin(), bytes->end()) : "");
        EXPECT_TRUE(state) << key;
        return state ? std::move(state).value() : cloud::StateSerialization();
    };
    const auto ownState = decoded("engineState");
    // The photo went to the private database, so its pending save is stored in the private
    // engine's state, and the shared one's list stays empty.
    EXPECT_EQ(ownState.contents().pendingRecordZoneChanges,
              std::vector<Change>{Change::saveRecord(inLibrary(VTAssetID::assetRecordName(uuid(11))))});
    EXPECT_TRUE(decoded("sharedEngineState").contents().pendingRecordZoneChanges.empty());

    // A new run resumes where the stored state left off.
    controller->stop();
    makeController(controller->container());
    startAndSettle();
    // Nothing is queued in this run, so the one pending change can only come from the state the
    // earlier run stored.
    EXPECT_EQ(controller->pendingChangeCount(), 1);
}

TEST_F(EngineControllerTest, FetchedRecordsGoDownstreamAndPhotoRecordsLeaveTheirTagInTheStore) {
    startAndSettle();
    const UUID folder = uuid(1), photo = uuid(11);
    // The photo has to have a row already, because that row is where the fetched record's change
    // tag is written.
    VTSyncStoreLite::AssetRow row;
    row.assetID = photo;
    row.folderID = folder;
    row.relativePath = "a.jpg";
    ASSERT_TRUE(store->upsertAsset(row));

    // Another Mac saves a folder and a photo.
    auto other = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
    // A second back end on the same account folder stands for the other Mac. It writes past the
    // controller, which learns of the changes by fetching them.
    ASSERT_TRUE(other);
    (void)(*other)->saveZones(cloud::DatabaseScope::privateScope, {cloud::RecordZone(SyncEngineController::libraryZoneID())});
    cloud::ModifyRequest request;
    cloud::Record folderRecord("VTFolder", inLibrary(VTAssetID::folderRecordName(folder)));
    folderValue(folder).apply(folderRecord);
    cloud::Record photoRecord("VTAsset", inLibrary(VTAssetID::assetRecordName(photo)));
    assetValue(photo, folder).apply(photoRecord);
    request.recordsToSave = {folderRecord, photoRecord};
    ASSERT_FALSE((*other)->modifyRecords(cloud::DatabaseScope::privateScope, request).error);

    controller->fetchNow();
    settle();
    auto names = applier->appliedNames();
    // The test does not rely on the order in which the records arrive, nor on whether they come in
    // one batch or several.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{VTAssetID::assetRecordName(photo), VTAssetID::folderRecordName(folder)}));
    for (const auto& call : applier->applied()) EXPECT_EQ(call.scope, cloud::DatabaseScope::privateScope);
    auto stored = store->asset(photo);
    ASSERT_TRUE(stored && *stored);
    // The row now holds the server's tag for the photo, though this program did not save the
    // record itself.
    EXPECT_EQ((*stored)->recordChangeTag, serverRecord(inLibrary(VTAssetID::assetRecordName(photo)))->recordChangeTag());
    EXPECT_EQ(seenActivities().back().kind, Activity::Kind::idle);
    EXPECT_TRUE(controller->lastSyncDate());

    // A deletion reaches the applier; without one the batch is only logged.
    cloud::ModifyRequest removal;
    removal.recordIDsToDelete = {inLibrary(VTAssetID::assetRecordName(photo))};
    ASSERT_FALSE((*other)->modifyRecords(cloud::DatabaseScope::privateScope, removal).error);
    controller->fetchNow();
    settle();
    std::vector<cloud::RecordID> deletions;
    // Deletions may be spread over several calls, so they are gathered before they are compared.
    for (const auto& call : applier->deleted()) deletions.insert(deletions.end(), call.deletions.begin(), call.deletions.end());
    EXPECT_EQ(deletions, removal.recordIDsToDelete);

    // From here on no applier is installed. The fetch must still run to its end, and the batch
    // shows up as counts in the log: one record, no deletions.
    controller->downstream.reset();
    cloud::ModifyRequest another;
    another.recordsToSave = {cloud::Record("VTAsset", inLibrary(VTAssetID::assetRecordName(uuid(12))))};
    another.recordsToSave[0].set("fileName", std::string("b.jpg"));
    ASSERT_FALSE((*other)->modifyRecords(cloud::DatabaseScope::privateScope, another).error);
    const auto lines = bufferedLogLines([&] {
        controller->fetchNow();
        settle();
    });
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: received 1 records and 0 deletions (no applier installed)"), 1u);
}

TEST_F(EngineControllerTest, TheSharedDatabaseStoresNoTagsAndItsDeletedZonesGoToTheParticipantService) {
    startAndSettle();
    std::vector<cloud::ZoneID> removed;
    controller->onSharedZoneRemoved = [&](const cloud::ZoneID& zone) { removed.push_back(zone); };
    const UUID photo = uuid(11);
    VTSyncStoreLite::AssetRow row;
    row.assetID = photo;
    row.folderID = uuid(1);
    row.relativePath = "a.jpg";
    // A tag set beforehand makes an unwanted overwrite visible, which an empty one would leave
    // less clear.
    row.recordChangeTag = "mine";
    ASSERT_TRUE(store->upsertAsset(row));

    cloud::sync_event::FetchedRecordZoneChanges fetched;
    // A record as the server would deliver it, with the tag "theirs" and the same name as the
    // stored photo. Any change of the row's tag must come from this event.
    fetched.modifications = {cloud::Record::fromServer("VTAsset", inLibrary(VTAssetID::assetRecordName(photo)), {},
                                                       {"theirs", {}, {}, {}, {}})};
    cloud::sync_event::FetchedDatabaseChanges zones;
    zones.deletions = {{cloud::ZoneID("shared-gone", "_bob"), cloud::ZoneDeletionReason::deleted}};
    const auto lines = bufferedLogLines([&] {
        // The events are handed over directly, and the engine passed along is what tells the
        // controller which database they belong to.
        controller->handleEvent(fetched, *controller->sharedEngine());
        controller->handleEvent(zones, *controller->sharedEngine());
        controller->handleEvent(zones, *controller->privateEngine());
        settle();
    });
    EXPECT_EQ((*store->asset(photo))->recordChangeTag, std::optional<std::string>("mine"));
    ASSERT_EQ(applier->applied().size(), 1u);
    EXPECT_EQ(applier->applied()[0].scope, cloud::DatabaseScope::sharedScope);
    // Both engines log the removed zone, hence two lines, but just the shared engine's event
    // reaches onSharedZoneRemoved, hence one entry in the list after it.
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: zone removed shared-gone (deleted)"), 2u);
    EXPECT_EQ(removed, std::vector<cloud::ZoneID>{cloud::ZoneID("shared-gone", "_bob")});

    // The same event through the private engine does store "theirs". So it is the database that
    // decides about the tag, not anything in the record.
    controller->handleEvent(fetched, *controller->privateEngine());
    settle();
    EXPECT_EQ((*store->asset(photo))->recordChangeTag, std::optional<std::string>("theirs"));
}

TEST_F(EngineControllerTest, DroppingAZonesPendingChangesLeavesTheOtherZonesAlone) {
    startAndSettle();
    const UUID libraryFolder = uuid(1), sharedFolder = uuid(2);
    const std::string sharedZone = VTSchema::sharedZoneName(sharedFolder);
    // Sets the whole map in one call, where setFolderZone() changes the entry of a single folder.
    controller->setFolderZoneNames({{sharedFolder, sharedZone}});
    queuePhoto(uuid(11), libraryFolder);
    queuePhoto(uuid(12), sharedFolder);
    queuePhoto(uuid(13), sharedFolder);
    const auto lines = bufferedLogLines([&] {
        // Removes the saves of photos 12 and 13 and also forgets that the zone was queued to be
        // made. The call for a zone with nothing queued logs no line, so the total stays at one.
        controller->dropPendingChanges(cloud::ZoneID(sharedZone));
        controller->dropPendingChanges(cloud::ZoneID("Elsewhere"));
        queuePhoto(uuid(14), sharedFolder);
    });
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: 2 queued changes for " + sharedZone + " dropped (zone migration)"), 1u);
    EXPECT_EQ(loggedCount(lines, "dropped (zone migration)"), 1u);
    // The zone's creation is queued again for the next save in it.
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: zone " + sharedZone + " queued to be made"), 1u);
    // Photo 11 keeps its place in the library zone, 12 and 13 are gone, and 14 was queued after
    // the drop and stays.
    EXPECT_EQ(pending(), (std::vector<Change>{Change::saveRecord(inLibrary(VTAssetID::assetRecordName(uuid(11)))),
                                              Change::saveRecord(cloud::RecordID(VTAssetID::assetRecordName(uuid(14)),
                                                                                 cloud::ZoneID(sharedZone)))}));
}

TEST_F(EngineControllerTest, ADeletedPhotoSendsThreeDeletesAndNothingStagedForIt) {
    startAndSettle();
    const UUID folder = uuid(1), photo = uuid(11);
    queuePhoto(photo, folder);
    VTAssetProxyRecord proxy;
    proxy.assetID = photo;
    staging->setProxy(photo, proxy);
    staging->setHistory(photo, VTAssetHistoryRecord(photo, {}, 1));
    controller->queueProxySave(photo, folder);
    controller->queueHistorySave(photo, folder);
    // Gets the photo, its preview and its history onto the server first, so that the checks at the
    // end show records being removed and not merely missing.
    controller->sendNow();
    settle();

    queuePhoto(photo, folder);  // a newer value, not yet sent
    controller->queueAssetDelete(photo, folder);
    // Queueing the delete also throws away the newer staged value, which nothing would send any
    // more.
    EXPECT_EQ(staging->count(), 0u);
    const auto proxyZone = cloud::ZoneID("VantrelLibrary-proxies");
    const cloud::RecordID assetID = inLibrary(VTAssetID::assetRecordName(photo));
    // The delete takes the place of the photo's pending save instead of joining it. The preview's
    // delete is addressed to the proxy zone; the other two go to the library zone.
    EXPECT_EQ(pending(), (std::vector<Change>{Change::deleteRecord(assetID),
                                              Change::deleteRecord(cloud::RecordID(VTAssetID::proxyRecordName(photo), proxyZone)),
                                              Change::deleteRecord(inLibrary(VTAssetID::historyRecordName(photo)))}));

    // A refusal of a save sent before the delete does not bring the photo back.
    controller->handleFailedRecordSave(cloud::Record("VTAsset", assetID), cloud::CloudError(cloud::ErrorCode::zoneNotFound),
                                       *controller->privateEngine());
    EXPECT_FALSE(isPendingSave(assetID));
    controller->sendNow();
    settle();
    EXPECT_FALSE(serverRecord(assetID));
    EXPECT_FALSE(serverRecord(inLibrary(VTAssetID::historyRecordName(photo))));
    EXPECT_TRUE(pending().empty());
}

// A plain TEST without the fixture, because the controller has to be constructed while the
// replaced entitlements file is in force.
TEST(SyncEngineControllerEntitlement, WithoutTheEntitlementSyncStaysOffAndSaysSoOnce) {
    TempDir dir;
    // The file is valid and names a container, just not the one the library uses. The test is
    // about a container that is not listed, not about a file that cannot be read.
    writeFile(dir / "entitlements.json", R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.other"]})");
    platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    std::vector<SyncEngineActivity> seen;
    const auto lines = bufferedLogLines([&] {
        auto controller = std::make_shared<SyncEngineController>(std::make_shared<SyncStore>(dir / "sync"),
                                                                 std::make_shared<SyncStagingTable>());
        controller->onActivityChanged = [&](const SyncEngineActivity& a) { seen.push_back(a); };
        EXPECT_FALSE(controller->container());
        EXPECT_EQ(controller->accountStatus(), 0);
        // start() returns the waiting state instead of failing, so a caller handles a missing
        // entitlement like a missing account.
        EXPECT_EQ(controller->start(), SyncEngineActivity::waitingForAccount());
        // With no engines there is nothing to fetch with and no queue to fill, so the pending
        // count stays at 0.
        controller->fetchNow();
        controller->queueFolderSave(uuid(1));
        EXPECT_EQ(controller->pendingChangeCount(), 0);
    });
    // The replacement holds for the whole process and points into this test's temporary folder, so
    // it has to be taken back.
    platform::Entitlements::setFileForTesting(std::nullopt);
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: the container iCloud.ostrelapp.plumbrook is not in this program's entitlements "
                                 "— sync off (the program starts all the same). The build writes the entitlements file beside the program."),
              1u);
    // The line about the container appears once, while the one about the account is logged again
    // on a second attempt. The two waiting activities in the list match those two lines.
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: no cloud store account available (status 0) — engine off"), 2u);
    EXPECT_EQ(seen, (std::vector<SyncEngineActivity>{SyncEngineActivity::waitingForAccount(), SyncEngineActivity::waitingForAccount()}));
}

// ---- The account, as the settings file names it

class EngineControllerAccountTest : public EngineControllerTest {
protected:
    // The settings file and the login name are not members of the fixture and would outlive it,
    // and later tests would see this test's account. The error code overload keeps the removal
    // from throwing.
    void TearDown() override {
        EngineControllerTest::TearDown();
        std::error_code ec;
        fs::remove(cloud::CloudSettings::file(), ec);
        cloud::CloudSettings::setLoginNameForTesting(std::nullopt);
    }
    // The user name is pasted into the JSON as it stands, so it must not contain quotes or
    // backslashes. A failed ASSERT leaves just this helper, and the test that called it goes on.
    void writeSettings(const std::string& user) {
        fs::create_directories(cloud::CloudSettings::file().parent_path());
        ASSERT_TRUE(platform::atomicWrite(cloud::CloudSettings::file(),
                                          R"({"accountFolder": ")" + (dir / "settings-account").string() + R"(", "user": ")" + user + R"("})"));
    }
};

TEST_F(EngineControllerAccountTest, SigningOutStopsTheEnginesAndForgetsEverythingLocalOnce) {
    writeSettings("alice");
    // Replaces the fixture's controller with one whose container follows the settings file, so
    // that rewriting the file can change the account while the engines run.
    makeController(cloud::Container::withSettings(cloud::Container::libraryContainerIdentifier, cloud::Environment::development));
    startAndSettle();
    const UUID folder = uuid(1), sharedFolder = uuid(2);
    controller->setFolderZoneNames({{sharedFolder, VTSchema::sharedZoneName(sharedFolder)}});
    staging->setFolder(folder, folderValue(folder));
    queuePhoto(uuid(11), folder);
    // Held here because the controller lets go of its engines when it stops, while their queues
    // are still needed to wait for the work in progress.
    auto privateEngine = controller->privateEngine();
    auto sharedEngine = controller->sharedEngine();

    const auto lines = bufferedLogLines([&] {
        cloud::CloudSettings::setLoginNameForTesting("");
        writeSettings("");
        // The change of account is noticed in the background, so the test polls for it. The
        // counter is read under the fixture's mutex, which is taken anew for each look and not
        // held between them.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(mutex);
            return signedOut > 0;
        }));
        // Both engines have seen the change by now.
        for (int round = 0; round < 2; ++round) {
            privateEngine->queue()->sync([] {});
            sharedEngine->queue()->sync([] {});
        }
    });
    // Two engines see the same sign-out, but the reset and its callback must run once; a second
    // pass would wipe whatever had been set up after the first.
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: signed out of the cloud store — resetting the local state"), 1u);
    EXPECT_EQ(loggedCount(lines, "☁️ Sync: engines off"), 1u);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(staging->count(), 0u);
    EXPECT_TRUE(controller->folderZoneNames().empty());
    const auto seen = seenActivities();
    ASSERT_GE(seen.size(), 2u);
    // The order matters to whoever shows the activity: the engines report that they have stopped,
    // and waiting for an account is the state that remains.
    EXPECT_EQ(seen[seen.size() - 2], Activity::stopped());
    EXPECT_EQ(seen.back(), Activity::waitingForAccount());
    // The status for a signed-out account is 3, unlike the 0 that comes from having no container
    // at all.
    EXPECT_EQ(controller->accountStatus(), 3);
}

}  // namespace
}  // namespace vt::test

namespace vt::test {

// Records skipped before their photo was here and since marked for a recheck are fetched again
// at the start, without their previews; one gone from the server is forgotten, one the server
// did not answer stays marked.
TEST_F(EngineControllerTest, RecordsMarkedForARecheckAreFetchedAgainWithoutTheirPreviews) {
    // Three outcomes of one fetch: the first record is on the server, the second was not put
    // there, and the third is refused by a fault.
    const UUID folder = uuid(1), there = uuid(11), gone = uuid(12), unanswered = uuid(13);
    auto other = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
    ASSERT_TRUE(other);
    (void)(*other)->saveZones(cloud::DatabaseScope::privateScope, {cloud::RecordZone(SyncEngineController::libraryZoneID())});
    const fs::path preview = dir / "preview.jpg";
    writeFile(preview, std::string(4096, 'p'));
    VTAssetRecord value = assetValue(there, folder);
    // The server's copy does have a preview. If the fetched record lacks the field, it was left
    // out on purpose and not absent from the start.
    value.thumb = makeFileAsset(preview);
    value.xmpContent = "<x:xmpmeta/>";
    cloud::Record photo("VTAsset", inLibrary(VTAssetID::assetRecordName(there)));
    value.apply(photo);
    cloud::ModifyRequest request;
    request.recordsToSave = {photo};
    ASSERT_FALSE((*other)->modifyRecords(cloud::DatabaseScope::privateScope, request).error);

    // Tied to one record name, so the fetch of the other two goes on undisturbed.
    faults->injectForItem(cloud::FaultInjectingBackend::Operation::fetchRecords, VTAssetID::assetRecordName(unanswered),
                          {static_cast<int>(cloud::ErrorCode::networkFailure), "", std::nullopt});
    // The marks have to be in the store before the engines start, because the recheck is made at
    // the start. The return type is spelled out since the branches return different kinds of
    // value.
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
        for (const UUID& id : {there, gone, unanswered})
            if (auto noted = lite.noteMissedRecord({id, VTSchema::libraryZoneName, "fp"}); !noted) return noted;
        auto marked = lite.markMissedRecordsForRecheck("fp");
        if (!marked) return marked.error();
        return {};
    }));

    startAndSettle();
    // The recheck has a flag of its own, and the test polls it instead of relying on settle()
    // alone.
    ASSERT_TRUE(eventually([&] { return !controller->isRecheckingMissedRecords(); }));
    const auto applied = applier->rechecked();
    // One call with one record: neither the missing record nor the unanswered one is passed on as
    // an empty entry.
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_EQ(applied[0].records.size(), 1u);
    const cloud::Record& fetched = applied[0].records[0];
    EXPECT_EQ(fetched.recordID().recordName, VTAssetID::assetRecordName(there));
    // The small text field did arrive, so the missing preview after it is a choice of fields and
    // not a record that came back empty.
    ASSERT_TRUE(fetched.get<std::string>(VTSchema::AssetField::xmpContent));
    EXPECT_EQ(*fetched.get<std::string>(VTSchema::AssetField::xmpContent), "<x:xmpmeta/>");
    EXPECT_FALSE(fetched.field(VTSchema::AssetField::thumb)) << "the preview stays on the server";

    auto marked = store->missedRecordsToRecheck();
    ASSERT_TRUE(marked);
    std::vector<UUID> left;
    for (const auto& record : *marked) left.push_back(record.assetID);
    // The applier (a stand-in here) decides about the fetched one; the gone one is forgotten.
    EXPECT_EQ(left, (std::vector<UUID>{there, unanswered}));
}

}  // namespace vt::test

namespace vt::test {

// A store an older build noted a skipped record in, without naming it: the next start reads
// everything once, so that each skipped record is noted by name.
TEST_F(EngineControllerTest, AnOlderBuildsNoteOfSkippedRecordsIsReadWholeOnce) {
    auto other = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
    ASSERT_TRUE(other);
    (void)(*other)->saveZones(cloud::DatabaseScope::privateScope, {cloud::RecordZone(SyncEngineController::libraryZoneID())});
    cloud::Record photo("VTAsset", inLibrary(VTAssetID::assetRecordName(uuid(11))));
    assetValue(uuid(11), uuid(1)).apply(photo);
    cloud::ModifyRequest request;
    request.recordsToSave = {photo};
    ASSERT_FALSE((*other)->modifyRecords(cloud::DatabaseScope::privateScope, request).error);
    startAndSettle();
    // The baseline: the first start reads the one photo in the ordinary way, so the later counts
    // can be compared with 1.
    ASSERT_EQ(applier->appliedNames().size(), 1u);

    controller->stop();
    // Set between two runs, because the flag is looked at when the engines start.
    ASSERT_TRUE(store->setFlag(SyncStore::photoMissedKey, true));
    startAndSettle();
    // Nothing changed on the server, so a start that resumed from the stored state would leave the
    // count at 1. Reading from the beginning delivers the same photo again and makes it 2.
    EXPECT_EQ(applier->appliedNames().size(), 2u) << "read again from the beginning";
    // Both flags have to be down by now. One left standing would make the next start read the
    // whole library again.
    EXPECT_FALSE(store->flag(SyncStore::photoMissedKey));
    EXPECT_FALSE(store->flag(SyncStore::refetchOwedKey));

    controller->stop();
    startAndSettle();
    // The third start resumes from the stored state and finds nothing new, so the count stays at
    // 2.
    EXPECT_EQ(applier->appliedNames().size(), 2u) << "once";
}

}  // namespace vt::test
