// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing and unsharing a folder tree: the records of 4 folders of 50 photos each (folder,
// photo with a 16 kB thumbnail, edit history) move into their shared zone and back, through
// the owner's share service over its sync store, on the embedded back end and on the
// PostgreSQL back end in the same run. The counter is migrated records per second.
#include "PostgresTestCluster.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PostgresBackend.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace vt;
using vt::cloud::test::PostgresTestCluster;
namespace Core = VTFolderShareCore;

// Each folder brings one record of its own and two per photo, so a move in one direction covers 4
// × (1 + 2 × 50) = 404 records.
constexpr int folderCount = 4;
constexpr int photosPerFolder = 50;
// Folder record, then a photo and a history record per photo.
constexpr int recordsPerDirection = folderCount * (1 + 2 * photosPerFolder);

// The folder rows and their records in the library zone; false after a failure.
bool seed(const std::string& name, cloud::Database& database, SyncStore& store,
          std::vector<VTSyncStoreLite::FolderRow>& rows, benchmark::State& state) {
    // The zone has to exist before the folder records are saved into it at the end of each pass
    // below.
    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);
    if (!Core::createZoneBlocking(library, database)) {
        state.SkipWithError("cannot create the library zone");
        return false;
    }
    const fs::path root = vt::bench::scratchDir() / name / "Photos";
    for (int f = 0; f < folderCount; ++f) {
        // Folder 0 takes the path /Photos itself and the later ones lie beneath it, so f = 2 gives
        // /Photos/Day 2 and the four rows form one tree.
        VTSyncStoreLite::FolderRow row{UUID::random(), (root / ("Day " + std::to_string(f))).string(),
                                       f == 0 ? "/Photos" : "/Photos/Day " + std::to_string(f), "Photos",
                                       VTSchema::libraryZoneName};
        // The local row and the cloud record made below share the folder's ID. That ID is what
        // ties the two sides together.
        if (!store.withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(row); })) {
            state.SkipWithError("cannot write the store");
            return false;
        }
        VTFolderRecord folder;
        folder.id = row.folderID;
        folder.displayName = "Day " + std::to_string(f);
        cloud::Record folderRecord(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(row.folderID), library});
        // The fields have to be applied before the next line, because the vector takes a copy of
        // the record as it is then.
        folder.apply(folderRecord);
        std::vector<cloud::Record> records{folderRecord};
        for (int p = 0; p < photosPerFolder; ++p) {
            const UUID id = UUID::random();
            VTSyncStoreLite::AssetRow asset;
            asset.assetID = id;
            // The photo hangs on its folder by this ID, here in the store and again in the cloud
            // record below.
            asset.folderID = row.folderID;
            asset.rootPath = row.macPath;
            asset.relativePath = "IMG_" + std::to_string(p) + ".CR3";
            (void)store.withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertAsset(asset); });
            const fs::path thumb = vt::bench::scratchDir() / name / (id.string() + ".thumb");
            fs::create_directories(thumb.parent_path());
            // The letter repeats after 26 photos, so the appended ID is what keeps the contents of
            // each thumbnail distinct. The temporary stream is destroyed at the end of the
            // statement, which flushes and closes the file before makeFileAsset refers to it.
            std::ofstream(thumb, std::ios::binary) << std::string(16 * 1024, char('a' + p % 26)) << id.string();
            VTAssetRecord value;
            value.id = id;
            value.folderID = row.folderID;
            value.fileName = asset.relativePath;
            value.thumb = makeFileAsset(thumb);
            cloud::Record a(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(id), library});
            value.apply(a);
            records.push_back(a);
            // One history version per photo, stored in the same zone as the photo's record and
            // made from the same ID.
            records.push_back(VTAssetHistoryRecord(id, {VTHistoryVersion{Date{}, "grid", "{}"}}, 1).makeRecord(library));
        }
        // One request per folder, holding 1 + 2 × 50 = 101 records.
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = cloud::SavePolicy::allKeys;
        if (auto saved = database.modifyRecordsBlocking(request); saved.error) {
            state.SkipWithError(saved.error->text().c_str());
            return false;
        }
        // Only a folder whose records were saved is added, so rows holds all four folders when
        // seed returns true.
        rows.push_back(row);
    }
    return true;
}

// Seeds the library zone once, then times only the moves. The zones, the store and the service are
// all set up before the loop. Each failure is reported through state and ends the run early, so a
// caller has nothing to check.
void shareAndBack(benchmark::State& state, const std::string& name, std::shared_ptr<cloud::CloudBackend> backend) {
    if (!backend) return state.SkipWithError("cannot open the back end");
    auto container = cloud::Container::withBackend("iCloud.bench.share", cloud::Environment::development, backend);
    auto database = container->privateCloudDatabase();
    // The name keeps the store and the thumbnails of the two back ends apart within the common
    // scratch folder.
    auto store = std::make_shared<SyncStore>(vt::bench::scratchDir() / name / "sync");
    std::vector<VTSyncStoreLite::FolderRow> rows;
    // seed has already put its own message into state, so nothing is added here.
    if (!seed(name, *database, *store, rows, state)) return;

    FolderShareContext context;
    context.store = store;
    // The callback holds its own shared pointer to the database, so the database lives at least as
    // long as the callback.
    context.database = [database] { return database; };
    context.log = [](const std::string&) {};
    auto service = FolderShareService::make(std::move(context));
    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);
    // The shared zone is named after the last folder seeded. Calling back() is valid because a
    // successful seed has filled rows.
    const cloud::ZoneID shared = Core::zoneID(VTSchema::sharedZoneName(rows.back().folderID));
    if (!Core::createZoneBlocking(shared, *database)) return state.SkipWithError("cannot create the shared zone");

    for (auto _ : state) {
        // The records go out and come back within one iteration, so the next one starts again with
        // everything in the library zone. Stopping after a failed move matters for the same
        // reason: the following move would start from a partial state.
        if (!service->moveFolders(rows, library, shared, *database)) return state.SkipWithError("the share failed");
        if (!service->moveFolders(rows, shared, library, *database)) return state.SkipWithError("the unshare failed");
    }
    // Both directions count: 2 × 404 = 808 records per iteration, or 4040 over the five
    // iterations, divided by the wall time.
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * 2 * recordsPerDirection, benchmark::Counter::kIsRate);
}

void BM_FolderShareMigration_Embedded(benchmark::State& state) {
    auto backend = cloud::embedded::EmbeddedBackend::open({vt::bench::scratchDir() / "account", "owner", nullptr},
                                                          {"owner@example.com", "Owner Bench"});
    // A back end that didn't open is passed on as a null pointer, which shareAndBack turns into
    // the skip message.
    shareAndBack(state, "embedded", backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr);
}
// With a fixed count the function is called once per run. Otherwise the library would call it
// repeatedly to find a count, and each call would seed four more folders into the same account and
// store.
BENCHMARK(BM_FolderShareMigration_Embedded)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FolderShareMigration_PostgreSQL(benchmark::State& state) {
    auto& cluster = PostgresTestCluster::shared();
    // Without a working cluster the benchmark is skipped with the cluster's own message, and the
    // embedded one still gives its figures.
    if (!cluster.failure().empty()) return state.SkipWithError(cluster.failure().c_str());
    // Each call gets a database of its own, so the seeded records never meet those of an earlier
    // call.
    const std::string databaseName = cluster.newDatabase();
    auto backend = cluster.openUser(databaseName, "owner", {"owner@example.com", "Owner Bench"});
    shareAndBack(state, "postgresql", backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr);
    // Also reached when the run was skipped inside shareAndBack, because that function returns
    // normally after a failure.
    cluster.dropDatabase(databaseName);
}
BENCHMARK(BM_FolderShareMigration_PostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
