// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BackendServers.h"
#include "ScriptedBackend.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vt::test {

namespace Core = VTFolderShareCore;

// A synced folder as the store and the cloud know it.
struct SeededFolder {
    // The row as it was at seeding time. Nothing refreshes it, so after the service has moved a
    // folder its zoneName here is stale; zoneOf() asks the store instead.
    VTSyncStoreLite::FolderRow row;
    // In seeding order: assets[i] belongs to the file "IMG_i.CR3" and starts with the change tag
    // "tag-i".
    std::vector<UUID> assets;
};

// One owner (alice) on a throw-away server of the given kind, with her sync store, her
// private database behind fault injection, the service under test and recorders of what the
// service asks of library sync and the badges; bob is a second user of the same server.
template <class Server>
class OwnerWorld {
public:
    // If the server can't open alice's back end, the constructor returns early and leaves
    // database, store and service null. A test therefore has to check ready() before it uses
    // anything else here.
    OwnerWorld() {
        base = dir.path() / "Plumbrook";
        std::filesystem::create_directories(base);
        aliceBackend = server.open("alice");
        if (!aliceBackend) return;
        // Calls travel from the database through the container to scripted, then faults, then
        // alice's back end. An answer scripted in the outer layer thus never reaches the fault
        // injection below it.
        faults = std::make_shared<cloud::FaultInjectingBackend>(aliceBackend);
        scripted = std::make_shared<ScriptedBackend>(faults);
        container = cloud::Container::withBackend("iCloud.test.share", cloud::Environment::development, scripted);
        database = container->privateCloudDatabase();
        store = std::make_shared<SyncStore>(dir.path() / "sync");

        FolderShareContext context;
        context.store = store;
        // Reads the flag at each call, so a test can set entitled to false after the service has
        // been made and the next request for the database gets null.
        context.database = [this]() -> std::shared_ptr<cloud::Database> { return entitled ? database : nullptr; };
        // A local of the constructor, so the lambda below captures a copy; a reference would
        // dangle once the constructor returns.
        const SharedFolderRoots roots(base);
        context.isInsideSharedMirror = [roots](const std::filesystem::path& url) { return roots.isInsideSharedMirror(url); };
        context.devicesRoot = roots.devices();
        // Noted as one call with the zone names appended in the set's order, so a migration of
        // zones a and b reads "begin a b".
        context.beginZoneMigration = [this](const std::set<cloud::ZoneID>& zones) {
            std::string text = "begin";
            for (const auto& z : zones) text += " " + z.zoneName;
            note(text);
        };
        context.endZoneMigration = [this] { note("end"); };
        context.startEngine = [this] { note("startEngine"); };
        context.refreshBadges = [this] { note("refreshBadges"); };
        // Keeps just the participant count for the zone, and a later share for the same zone
        // overwrites it. It locks directly because it fills learned rather than calls.
        context.learnNames = [this](const cloud::Share& share, const std::string& zone) {
            std::lock_guard lock(mutex);
            learned[zone] = share.participants.size();
        };
        context.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        service = FolderShareService::make(std::move(context));
        // seed() saves into both zones, so they have to exist before it runs. EXPECT is used
        // because GoogleTest's ASSERT macros return from the function and can't be used in a
        // constructor.
        for (const auto& zone : {library, Core::proxyZoneID(library)}) EXPECT_TRUE(Core::createZoneBlocking(zone, *database));
    }

    // The main-queue hops still queued call into this world: run them while it lives.
    ~OwnerWorld() { platform::MainQueue::drain(); }

    bool ready() const { return database != nullptr; }

    // Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold
    // it.
    void note(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Empties the recorder while returning its content: a second call reports only what came in
    // since the first, which lets a test discard the calls of its own preparation.
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    std::vector<std::string> takeLog() {
        std::lock_guard lock(mutex);
        return std::exchange(logLines, {});
    }

    // A folder below "Photos" with its photos, in the store (change tags set) and, with
    // records of folder, photos, histories and proxies, in the library zones.
    SeededFolder seed(const std::string& displayPath, std::size_t photos) {
        SeededFolder folder;
        folder.row.folderID = UUID::random();
        // The leading slash has to go, because appending an absolute path with operator/ replaces
        // the left side. "/Photos/Trip" becomes "Photos/Trip" and ends up below "Volume" in the
        // temporary directory. An empty displayPath would make substr throw.
        folder.row.macPath = (dir.path() / "Volume" / displayPath.substr(1)).string();
        folder.row.displayPath = displayPath;
        folder.row.rootName = "Photos";
        folder.row.zoneName = VTSchema::libraryZoneName;
        // Only the directory is made; the photos exist as rows and records, without image files.
        std::filesystem::create_directories(folder.row.macPath);
        EXPECT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(folder.row); }));

        VTFolderRecord record;
        record.id = folder.row.folderID;
        record.displayName = platform::lastPathComponent(folder.row.macPath);
        record.displayPath = displayPath;
        record.macPath = folder.row.macPath;
        record.rootName = "Photos";
        cloud::Record folderRecord(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(record.id), library});
        record.apply(folderRecord);
        // Gathers everything for a single save: one folder record plus three per photo. Two photos
        // give seven records, five in the library zone and two in the proxy zone.
        std::vector<cloud::Record> records{folderRecord};
        for (std::size_t i = 0; i < photos; ++i) {
            const UUID id = UUID::random();
            folder.assets.push_back(id);
            VTSyncStoreLite::AssetRow asset;
            asset.assetID = id;
            asset.folderID = folder.row.folderID;
            asset.rootPath = folder.row.macPath;
            asset.relativePath = "IMG_" + std::to_string(i) + ".CR3";
            // An invented tag, not one handed out by the server. It gives tagsOf() a known
            // starting value, so a cleared or replaced tag shows up.
            asset.recordChangeTag = "tag-" + std::to_string(i);
            EXPECT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertAsset(asset); }));

            VTAssetRecord value;
            value.id = id;
            value.folderID = folder.row.folderID;
            value.fileName = asset.relativePath;
            cloud::Record a(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(id), library});
            value.apply(a);
            records.push_back(a);
            VTAssetHistoryRecord history(id, {VTHistoryVersion{Date{}, "grid", "{}"}}, 1);
            records.push_back(history.makeRecord(library));
            VTAssetProxyRecord proxy{id, nullptr, 2048, false, 1};
            // Proxies live in a zone of their own beside the library zone, so the request below
            // spans two zones.
            cloud::Record p(VTSchema::RecordType::assetProxy, {VTAssetID::proxyRecordName(id), Core::proxyZoneID(library)});
            proxy.apply(p);
            records.push_back(p);
        }
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = cloud::SavePolicy::allKeys;
        auto saved = database->modifyRecordsBlocking(request);
        // The message is built only when the expectation fails, which is exactly when error holds
        // a value to dereference.
        EXPECT_FALSE(saved.error) << saved.error->text();
        return folder;
    }

    std::string zoneOf(const SeededFolder& folder) {
        auto row = store->folder(folder.row.folderID);
        return row && *row ? (*row)->zoneName : "<none>";
    }
    // The change tags of the folder's photos, after the store's queued writes.
    std::vector<std::optional<std::string>> tagsOf(const SeededFolder& folder) {
        std::vector<std::optional<std::string>> tags;
        auto assets = store->assetsInFolder(folder.row.folderID);
        // A failed read yields an empty list, just like a folder without photos, so compare the
        // size too when photos are expected.
        if (assets)
            for (const auto& a : *assets) tags.push_back(a.recordChangeTag);
        return tags;
    }
    // The names of the records in a zone of alice's private database.
    std::set<std::string> recordsIn(const cloud::ZoneID& zone) {
        std::set<std::string> names;
        // Without a previous change token the fetch starts from the beginning and reports the
        // zone's present records. If it fails, the result is an empty set, the same as for an
        // empty zone.
        auto changes = database->fetchZoneChangesBlocking(zone, std::nullopt);
        if (changes)
            for (const auto& r : changes->changed) names.insert(r.recordID().recordName);
        return names;
    }
    // The names to expect from recordsIn() for one folder. With two photos, proxies false gives
    // five names (folder, two assets, two histories) and proxies true gives the two proxy names
    // alone.
    static std::set<std::string> recordNames(const SeededFolder& folder, bool proxies) {
        std::set<std::string> names{VTAssetID::folderRecordName(folder.row.folderID)};
        for (const auto& id : folder.assets) {
            if (proxies) {
                names.insert(VTAssetID::proxyRecordName(id));
                continue;
            }
            names.insert(VTAssetID::assetRecordName(id));
            names.insert(VTAssetID::historyRecordName(id));
        }
        // The folder's name was put in at the start for both cases, but the folder record has no
        // counterpart in the proxy zone.
        if (proxies) names.erase(VTAssetID::folderRecordName(folder.row.folderID));
        return names;
    }
    // Derived from the folder ID alone, so it names the shared zone whether or not that zone
    // exists yet; zoneOf() tells where the store places the folder.
    cloud::ZoneID zoneFor(const SeededFolder& folder) const {
        return Core::zoneID(VTSchema::sharedZoneName(folder.row.folderID));
    }
    // Both a failed fetch and a zone without a share come back as nullopt.
    std::optional<cloud::Share> shareOf(const SeededFolder& folder) {
        auto share = Core::fetchZoneShareBlocking(zoneFor(folder), *database);
        return share ? *share : std::nullopt;
    }
    std::filesystem::path url(const SeededFolder& folder) const { return folder.row.macPath; }

    // Members are destroyed in reverse order, so the directory and the server outlive the store,
    // database and service declared after them.
    TempDir dir;
    Server server;
    std::filesystem::path base;
    bool entitled = true;
    std::shared_ptr<cloud::CloudBackend> aliceBackend;
    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<ScriptedBackend> scripted;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<cloud::Database> database;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<FolderShareService> service;
    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);

    // Guards calls, logLines and learned. The first two have take functions that lock; a test
    // reading learned directly must lock by itself if callbacks may still be running.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> logLines;
    std::map<std::string, std::size_t> learned;
};

// The text of a failure, or "ok".
template <class T>
std::string outcome(const FolderShareResult<T>& result) {
    return result ? "ok" : describe(result.error());
}

}  // namespace vt::test
