// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a folder's records, files included, between the library zone and its shared zone.
#include "FolderShareTestSupport.h"
#include "RecordTestSupport.h"

#include "Cloud/Values/Asset.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <fstream>
#include <sstream>

namespace vt {
namespace {

using namespace vt::test;
namespace Core = VTFolderShareCore;
using Fault = cloud::FaultInjectingBackend::Fault;
using Op = cloud::FaultInjectingBackend::Operation;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, which then fails
// the comparison with the expected content.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seeds folders in the library zone, runs the migration and keeps its log lines, so that a test
// can compare the report, the log and the contents of both zones.
class VTFolderShareMigrationTest : public FolderShareFixture {
protected:
    void SetUp() override {
        FolderShareFixture::SetUp();
        // Seeding writes to the library and its proxy zone, and the migration writes to the shared
        // zone. No fourth zone is needed, because a shared zone is its own proxy zone.
        for (const auto& zone : {library, libraryProxies, shared})
            ASSERT_TRUE(Core::createZoneBlocking(zone, *database));
    }

    std::filesystem::path file(const std::string& name, const std::string& content) {
        auto path = dir / name;
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before an asset is made from the path.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    void save(std::vector<cloud::Record> records) {
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        // The records are built by hand and have no server change tag; allKeys writes every key
        // without requiring one.
        request.savePolicy = cloud::SavePolicy::allKeys;
        auto result = database->modifyRecordsBlocking(request);
        ASSERT_FALSE(result.error) << result.error->text();
    }

    // Creates one folder and its photos, with a history and a proxy for each photo if asked.
    // seedUnit(2) saves 1 + 2 * 3 = 7 records, of which the 5 outside the proxy zone count in a
    // migration without proxies.
    VTFolderShareUnit seedUnit(std::size_t photos, bool histories = true, bool proxies = true) {
        VTFolderShareUnit unit{UUID::random(), {}};
        VTFolderRecord folder;
        folder.id = unit.folderID;
        folder.displayName = "Trip";
        folder.thumbnail = makeFileAsset(file(unit.folderID.string() + ".mosaic", "mosaic"));
        cloud::Record folderRecord(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(unit.folderID), library});
        folder.apply(folderRecord);
        std::vector<cloud::Record> records{folderRecord};
        for (std::size_t i = 0; i < photos; ++i) {
            UUID id = UUID::random();
            unit.assetIDs.push_back(id);
            VTAssetRecord asset;
            asset.id = id;
            asset.folderID = unit.folderID;
            asset.fileName = "IMG_" + std::to_string(i) + ".CR3";
            // The photo's ID is part of both the file name and the content, so a test can tell
            // whose thumbnail arrived.
            asset.thumb = makeFileAsset(file(id.string() + ".thumb", "thumb " + id.string()));
            asset.thumb1024 = makeFileAsset(file(id.string() + ".t1024", "t1024 " + id.string()));
            asset.xmpAsset = makeFileAsset(file(id.string() + ".xmp", "<xmp/>"));
            cloud::Record a(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(id), library});
            asset.apply(a);
            records.push_back(a);
            if (histories) {
                VTAssetHistoryRecord history(id, {VTHistoryVersion{at(1700000000), "grid", "{\"a\":1}"}}, 1);
                records.push_back(history.makeRecord(library));
            }
            if (proxies) {
                VTAssetProxyRecord proxy{id, makeFileAsset(file(id.string() + ".proxy", "proxy")), 2048, false, 1};
                // Proxies go to the library's separate proxy zone, while the folder, photos and
                // histories go to the library zone itself.
                cloud::Record p(VTSchema::RecordType::assetProxy, {VTAssetID::proxyRecordName(id), libraryProxies});
                proxy.apply(p);
                records.push_back(p);
            }
        }
        save(records);
        return unit;
    }

    // Exactly one ID is asked for, so the answer is the first item. The tests read code 11 as "the
    // record is not in this zone".
    cloud::CloudResult<cloud::Record> fetch(const std::string& name, const cloud::ZoneID& zone) {
        return database->fetchRecordsBlocking({cloud::RecordID(name, zone)})[0].result;
    }

    VTFolderShareResult<VTFolderShareMigrationReport> migrate(const std::vector<VTFolderShareUnit>& units,
                                                              const cloud::ZoneID& from, const cloud::ZoneID& to,
                                                              bool withProxies,
                                                              const Core::ProgressCallback& progress = {},
                                                              const Core::UnitCallback& unitDone = {}) {
        // Log lines gather over every run in a test, so logged() also finds lines from earlier
        // runs.
        return Core::migrateBlocking(units, from, to, *database, withProxies,
                                     [this](const std::string& line) { log.push_back(line); }, progress, unitDone);
    }

    bool logged(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);
    // Members are initialised in the order of their declaration, so this one has to stay below
    // library, from which it is computed.
    const cloud::ZoneID libraryProxies = Core::proxyZoneID(library);
    // The random zone name also appears in the migration's temporary folder name, which lets the
    // tests pick out their own folders in the system's temporary directory.
    const cloud::ZoneID shared = Core::zoneID(VTSchema::sharedZoneName(UUID::random()));
    std::vector<std::string> log;
};

TEST_F(VTFolderShareMigrationTest, FolderTreeMovesIntoItsZoneAndBack) {
    std::vector<VTFolderShareUnit> units{seedUnit(2), seedUnit(1), seedUnit(0)};
    std::vector<VTFolderShareUnit> finished;
    auto report = migrate(units, library, shared, false, {},
                          [&](const VTFolderShareUnit& unit) { finished.push_back(unit); });
    ASSERT_TRUE(report);
    // The report holds total, migrated and missing. Without proxies a folder counts as 1 plus 2
    // per photo, so 2, 1 and 0 photos give 5, 3 and 1.
    EXPECT_EQ(*report, (VTFolderShareMigrationReport{5 + 3 + 1, 9, 0}));
    // The unit callback ran once for each folder, in the order given.
    EXPECT_EQ(finished, units);
    EXPECT_TRUE(logged("🤝 SHARE: migrated 9 records of 9 (3 folders) from VantrelLibrary to " + shared.zoneName));

    const UUID photo = units[0].assetIDs[0];
    auto copy = fetch(VTAssetID::assetRecordName(photo), shared);
    ASSERT_TRUE(copy);
    auto value = VTAssetRecord::initFromRecord(*copy);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->folderID, units[0].folderID);
    // The folder reference must be rewritten to the new zone; copied as it was, it would still
    // point to the library's folder record, which is gone.
    EXPECT_EQ(copy->get<cloud::Reference>(VTSchema::AssetField::folderRef)->recordID.zoneID, shared);
    ASSERT_TRUE(value->thumb && value->thumb1024 && value->xmpAsset);
    // Comparing the content shows that the file itself moved, not merely a key naming it.
    EXPECT_EQ(readFile(value->thumb->fileURL()), "thumb " + photo.string());
    EXPECT_EQ(readFile(value->thumb1024->fileURL()), "t1024 " + photo.string());
    ASSERT_TRUE(fetch(VTAssetID::historyRecordName(photo), shared));
    ASSERT_TRUE(fetch(VTAssetID::folderRecordName(units[2].folderID), shared));
    // A move ends with the deletion of the source, so the photo and its folder are no longer in
    // the library.
    EXPECT_EQ(fetch(VTAssetID::assetRecordName(photo), library).error().code, 11);
    EXPECT_EQ(fetch(VTAssetID::folderRecordName(units[0].folderID), library).error().code, 11);
    // Proxies were not asked for: they stay where they were.
    EXPECT_TRUE(fetch(VTAssetID::proxyRecordName(photo), libraryProxies));

    // Bob joins the share and sees the copies.
    auto bob = openUser("bob");
    auto share = Core::createZoneShareBlocking(shared, "Trip", *database);
    ASSERT_TRUE(share);
    share->participants.push_back(invitee("bob"));
    auto withBob = database->saveShareBlocking(*share);
    ASSERT_TRUE(withBob) << withBob.error().text();
    auto accepted = bob->acceptShare(withBob->url);
    ASSERT_TRUE(accepted) << accepted.error().text();
    // Bob reads through his shared database, with the zone ID he got on accepting rather than the
    // owner's ID for that zone.
    auto seen = bob->fetchRecords(cloud::DatabaseScope::sharedScope,
                                  {cloud::RecordID(VTAssetID::assetRecordName(photo), accepted->zoneID)}, std::nullopt);
    ASSERT_TRUE(seen[0].result) << seen[0].result.error().text();
    auto bobsThumb = seen[0].result->get<cloud::Asset>(VTSchema::AssetField::thumb);
    ASSERT_TRUE(bobsThumb);
    EXPECT_EQ(readFile(bobsThumb->fileURL()), "thumb " + photo.string());

    // Back, with proxies: the shared zone holds its own proxies, and only one photo has one.
    VTAssetProxyRecord proxy{photo, makeFileAsset(file("p", "shared proxy")), 1024, false, 1};
    cloud::Record p(VTSchema::RecordType::assetProxy, {VTAssetID::proxyRecordName(photo), shared});
    proxy.apply(p);
    save({p});
    auto back = migrate(units, shared, library, true);
    ASSERT_TRUE(back);
    // With proxies a folder counts as 1 plus 3 per photo: 7, 4 and 1 make 12. Only one of the
    // three photos has a proxy in the shared zone, so 2 are missing and 10 are moved.
    EXPECT_EQ(back->total, 7 + 4 + 1);
    EXPECT_EQ(back->missing, 2);
    EXPECT_EQ(back->migrated, 10);
    auto proxyBack = fetch(VTAssetID::proxyRecordName(photo), libraryProxies);
    ASSERT_TRUE(proxyBack);
    // The library's proxy zone still held the seeded "proxy" file, so this content shows that an
    // existing record at the target is replaced.
    EXPECT_EQ(readFile(proxyBack->get<cloud::Asset>(VTSchema::AssetProxyField::proxy)->fileURL()), "shared proxy");
    EXPECT_TRUE(fetch(VTAssetID::assetRecordName(photo), library));
    EXPECT_EQ(fetch(VTAssetID::assetRecordName(photo), shared).error().code, 11);
}

TEST_F(VTFolderShareMigrationTest, BatchesOfTwentyAndOneDeletion) {
    auto unit = seedUnit(12, true, false);  // 1 + 2 * 12 = 25 pairs
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Seeding went through the same backend, so its requests are cleared to leave only those of
    // the migration.
    counter->fetchSizes.clear();
    counter->deleteSizes.clear();
    std::vector<std::filesystem::perms> temporaryFolders;
    // The progress callback runs while the migration is under way, which is the moment to look for
    // its temporary folder. Masking the permissions leaves only the bits that the comparison below
    // is about.
    auto report = migrate({unit}, library, shared, false, [&](std::int64_t done, std::int64_t total) {
        progress.emplace_back(done, total);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            if (entry.path().filename().string().rfind("VTShareMigration-" + shared.zoneName + "-", 0) == 0)
                temporaryFolders.push_back(entry.status().permissions() & std::filesystem::perms::all);
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (VTFolderShareMigrationReport{25, 25, 0}));
    // The 25 pairs are fetched as 20 and then 5, while their sources are deleted in a single
    // request after both batches. Progress is reported once per batch, with the running count.
    EXPECT_EQ(counter->fetchSizes, (std::vector<std::size_t>{20, 5}));
    EXPECT_EQ(counter->deleteSizes, std::vector<std::size_t>{25});
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{20, 25}, {25, 25}}));
    // One private folder of this run only.
    EXPECT_EQ(temporaryFolders, (std::vector<std::filesystem::perms>(2, std::filesystem::perms::owner_all)));
}

TEST_F(VTFolderShareMigrationTest, InterruptedRunsFinishOnTheNextRun) {
    std::vector<VTFolderShareUnit> units{seedUnit(1), seedUnit(2), seedUnit(1)};
    std::vector<VTFolderShareUnit> finished;
    auto first = migrate(units, library, shared, false, {}, [&](const VTFolderShareUnit& unit) {
        finished.push_back(unit);
        // Setting the fault when the first folder is done makes the next fetch fail, which belongs
        // to the second folder.
        faults->inject(Op::fetchRecords, Fault{4, "offline", std::nullopt});
    });
    // A failed fetch ends the run with an error instead of a report; the unit callback is then the
    // caller's only record of what was finished.
    ASSERT_FALSE(first);
    EXPECT_EQ(cloudError(first.error()).code, 4);
    ASSERT_EQ(finished.size(), 1u);

    // The caller resumes with the folders still left.
    auto second = migrate({units[1], units[2]}, library, shared, false);
    ASSERT_TRUE(second);
    // The two remaining folders have 2 and 1 photos: 5 + 3 = 8 pairs, with nothing missing because
    // the failed run had not moved any of them.
    EXPECT_EQ(*second, (VTFolderShareMigrationReport{5 + 3, 8, 0}));
    for (const auto& unit : units) {
        EXPECT_TRUE(fetch(VTAssetID::folderRecordName(unit.folderID), shared));
        EXPECT_EQ(fetch(VTAssetID::folderRecordName(unit.folderID), library).error().code, 11);
    }

    // A deletion that is not confirmed does not count, and its folder is not reported moved:
    // the caller keeps it for the next run, which finishes it.
    auto unit = seedUnit(2);
    const std::string stuck = VTAssetID::assetRecordName(unit.assetIDs[1]);
    finished.clear();
    const auto noteFinished = [&](const VTFolderShareUnit& done) { finished.push_back(done); };
    auto third = migrate(
        {unit}, library, shared, false,
        [&](std::int64_t, std::int64_t) { faults->injectForItem(Op::modifyRecords, stuck, Fault{10, "locked", std::nullopt}); },
        noteFinished);
    ASSERT_TRUE(third);
    // All 5 records were copied, but only the 4 whose deletion was confirmed count as migrated.
    // The stuck one is not missing either, so the numbers do not add up to the total.
    EXPECT_EQ(*third, (VTFolderShareMigrationReport{5, 4, 0}));
    EXPECT_TRUE(logged("⚠️ SHARE: " + stuck + " not deleted — "));
    EXPECT_TRUE(fetch(stuck, library));
    EXPECT_TRUE(finished.empty());
    faults->clear();
    auto fourth = migrate({unit}, library, shared, false, {}, noteFinished);
    EXPECT_EQ(finished.size(), 1u);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->migrated, 1);
    // The 4 records moved earlier are no longer at the source and count as missing. The stuck one
    // is copied again and deleted this time, and missing records do not keep the folder from being
    // reported finished.
    EXPECT_EQ(fourth->missing, 4);
    EXPECT_EQ(fetch(stuck, library).error().code, 11);
    EXPECT_TRUE(fetch(stuck, shared));
}

TEST_F(VTFolderShareMigrationTest, MissingUnknownAndUncopyableRecords) {
    auto unit = seedUnit(3, true, false);
    // No history for the first photo; the second is a record of another type.
    ASSERT_TRUE(database->modifyRecordsBlocking(cloud::ModifyRequest{
                            {}, {cloud::RecordID(VTAssetID::historyRecordName(unit.assetIDs[0]), library)},
                            cloud::SavePolicy::ifServerRecordUnchanged, true, nullptr})
                    .deleteResults[0]
                    .result);
    const std::string stranger = VTAssetID::assetRecordName(unit.assetIDs[1]);
    // The record takes the name of the second photo but has another type. The photo is deleted
    // first, so that this is saved as a new record under the same name.
    cloud::Record other("VTSomethingElse", {stranger, library});
    other.set("x", std::int64_t{1});
    ASSERT_TRUE(database->modifyRecordsBlocking(cloud::ModifyRequest{
                            {}, {cloud::RecordID(stranger, library)}, cloud::SavePolicy::ifServerRecordUnchanged,
                            true, nullptr})
                    .deleteResults[0]
                    .result);
    save({other});
    // The third photo's thumbnail download is gone before it can be copied.
    const UUID third = unit.assetIDs[2];
    // The hook runs between the download and the copying, and removes the third photo's thumbnail
    // file from disk while its record still refers to it.
    counter->afterFetch = [&](auto& results) {
        for (auto& item : results) {
            if (!item.result || item.key.recordName != VTAssetID::assetRecordName(third)) continue;
            // The template keyword is needed because the generic lambda makes the type of item
            // depend on a parameter.
            if (auto* thumb = item.result->template get<cloud::Asset>(VTSchema::AssetField::thumb))
                std::filesystem::remove(thumb->fileURL());
        }
    };

    auto report = migrate({unit}, library, shared, true);
    ASSERT_TRUE(report);
    // 1 + 3 * 3 pairs; missing: one history, the stranger, three proxies (none in library zone's
    // proxy zone for these photos).
    EXPECT_EQ(*report, (VTFolderShareMigrationReport{10, 5, 5}));
    // A record of an unexpected type counts as missing and is left alone: it is neither copied nor
    // deleted.
    EXPECT_TRUE(fetch(stranger, library));
    EXPECT_EQ(fetch(stranger, shared).error().code, 11);
    EXPECT_TRUE(logged("⚠️ SHARE: attachment " + third.string() + "-thumb not copied — "));
    auto copy = fetch(VTAssetID::assetRecordName(third), shared);
    ASSERT_TRUE(copy);
    // An attachment that cannot be copied costs the record only that key; the record and its other
    // files still move.
    EXPECT_EQ(copy->get<cloud::Asset>(VTSchema::AssetField::thumb), nullptr);
    EXPECT_NE(copy->get<cloud::Asset>(VTSchema::AssetField::xmpAsset), nullptr);
}

TEST_F(VTFolderShareMigrationTest, CompetingCopyIsOverwrittenAndRefusedCopyStays) {
    auto unit = seedUnit(0);
    const cloud::RecordID target(VTAssetID::folderRecordName(unit.folderID), shared);
    // Another writer puts a record at the target, so the copy meets one that it did not create.
    // The folder name read below shows that the migration's values win.
    faults->competingSave(target, VTSchema::RecordType::folder);
    auto report = migrate({unit}, library, shared, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (VTFolderShareMigrationReport{1, 1, 0}));
    auto copy = fetch(target.recordName, shared);
    ASSERT_TRUE(copy);
    EXPECT_EQ(VTFolderRecord::initFromRecord(*copy)->displayName, "Trip");

    auto again = seedUnit(0);
    faults->injectForItem(Op::modifyRecords, VTAssetID::folderRecordName(again.folderID),
                          Fault{9, "no account", std::nullopt}, 1);
    auto refused = migrate({again}, library, shared, false);
    ASSERT_TRUE(refused);
    // The refused record counts as neither migrated nor missing. Its source is kept, because
    // deleting it would lose the only copy.
    EXPECT_EQ(*refused, (VTFolderShareMigrationReport{1, 0, 0}));
    EXPECT_TRUE(logged("⚠️ SHARE: " + VTAssetID::folderRecordName(again.folderID) + " not copied — "));
    EXPECT_TRUE(fetch(VTAssetID::folderRecordName(again.folderID), library));
}

// The server holds a newer copy: the first save is refused with it (14) as often as asked.
TEST_F(VTFolderShareMigrationTest, RefusedCopyIsRepairedOnTheServerRecordOnce) {
    // With one refusal the retry succeeds; with two the retry is refused as well, and the record
    // has to stay in the library.
    for (int refusals : {1, 2}) {
        SCOPED_TRACE(refusals);
        auto unit = seedUnit(0);
        const std::string name = VTAssetID::folderRecordName(unit.folderID);
        std::vector<cloud::Record> sent;
        int left = refusals;
        counter->modifyOverride = [&](const cloud::ModifyRequest& request) -> std::optional<cloud::ModifyResult> {
            // An empty optional lets the request through to the backend. Requests without saves,
            // such as the deletion of the source, are neither counted nor refused.
            if (request.recordsToSave.empty()) return std::nullopt;
            sent.push_back(request.recordsToSave[0]);
            // The counter is compared before it is lowered. Starting from 1, the first save is
            // refused and the second, seeing 0, goes through; starting from 2, both are refused.
            if (left-- <= 0) return std::nullopt;
            cloud::Record::ServerState state;
            state.changeTag = "server-tag";
            // The server's record has its own change tag and a key the copy lacks, so the checks
            // below can tell whether the retry was built on it.
            auto server = std::make_shared<cloud::Record>(cloud::Record::fromServer(
                VTSchema::RecordType::folder, request.recordsToSave[0].recordID(), {{"stale", std::int64_t{1}}}, state));
            cloud::CloudError conflict(cloud::ErrorCode::serverRecordChanged, "changed");
            conflict.serverRecord = server;
            cloud::ModifyResult result;
            result.saveResults.push_back({request.recordsToSave[0].recordID(), conflict});
            // The conflict is given for the record itself, while the request as a whole reports
            // only a partial failure; the server's record is found through the former.
            result.error = cloud::CloudError(cloud::ErrorCode::partialFailure, "partial");
            return result;
        };
        auto report = migrate({unit}, library, shared, false);
        // The hook refers to locals of this loop pass, so it is removed before they go out of
        // scope.
        counter->modifyOverride = nullptr;
        ASSERT_TRUE(report);
        // Two saves are expected in both passes: the first attempt and one retry, with no third
        // attempt after a second refusal.
        ASSERT_EQ(sent.size(), 2u);
        // The retry is the server's record carrying every key of the copy.
        EXPECT_EQ(sent[1].recordChangeTag(), "server-tag");
        // The server's own key survives, since the copy's keys are laid over the server's record
        // instead of replacing it.
        EXPECT_NE(sent[1].get<std::int64_t>("stale"), nullptr);
        EXPECT_EQ(VTFolderRecord::initFromRecord(sent[1])->displayName, "Trip");
        EXPECT_NE(sent[1].get<cloud::Asset>(VTSchema::FolderField::thumbnail), nullptr);
        if (refusals == 1) {
            EXPECT_EQ(*report, (VTFolderShareMigrationReport{1, 1, 0}));
            EXPECT_EQ(fetch(name, library).error().code, 11);
        } else {
            EXPECT_EQ(*report, (VTFolderShareMigrationReport{1, 0, 0}));
            EXPECT_TRUE(logged("⚠️ SHARE: " + name + " not copied at the second attempt — changed"));
            EXPECT_TRUE(fetch(name, library));
        }
    }
}

TEST_F(VTFolderShareMigrationTest, EmptyRunLeavesNoTemporaryFolder) {
    auto report = migrate({}, library, shared, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (VTFolderShareMigrationReport{0, 0, 0}));
    // The summary line is written even when there is nothing to move.
    EXPECT_TRUE(logged("migrated 0 records of 0 (0 folders)"));
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_EQ(entry.path().filename().string().find("VTShareMigration-" + shared.zoneName), std::string::npos);
}

}  // namespace
}  // namespace vt
