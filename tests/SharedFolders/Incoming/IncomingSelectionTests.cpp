// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingTestDevice.h"

#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks which records of the user's library the participant service claims as coming from the
// user's other devices, and that the sync hooks pass records on to it. This constant is the
// identity of such a device. Selection is tested with a table of records and expected answers,
// judged in one call because proxy and history records name just a photo and depend on what the
// batch or the catalogue knows about it. The routing test connects the service, fetches the
// installed hooks and calls them directly.
const std::string kOtherMac = "DDDDDDDD-1111-4111-8111-111111111111";

// The history has no versions, since the photo it belongs to is what decides the selection.
cloud::Record historyRecord(const UUID& assetID, const cloud::ZoneID& zone) {
    VTAssetHistoryRecord history(assetID, {}, 1);
    return fetched(history.makeRecord(zone));
}

TEST(IncomingSelectionTests, PrivateRecordsOfOtherDevicesAreSelectedAndTheUsersOwnAreNot) {
    TempDir home;
    auto store = std::make_shared<SyncStore>(home / "sync");
    // Read from the store itself, so records that carry this ID are this device's own.
    const std::string own = store->deviceUUID().value().string();
    // A folder this device already has in its store. A record that names no device but has this ID
    // counts as local.
    const SyncStore::FolderRow local{UUID::random(), "/Users/me/Pictures", "/Pictures", "Pictures", "VantrelLibrary"};
    ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(local); }));
    IncomingTestDevice device(home.path(), std::make_shared<RecordingSidebar>(),
                              [store](SharedFolderContext& context) { context.store = store; });
    const cloud::ZoneID library = libraryZone();

    // This folder and the next one share a path and differ in device ID, so the path cannot be
    // what separates them.
    FolderSpec mine = FolderSpec::named("Mine", "/Mine").onDevice(own, "/Users/anna/Pictures");
    FolderSpec theirs = FolderSpec::named("Theirs", "/Theirs").onDevice(kOtherMac, "/Users/anna/Pictures");
    FolderSpec unnamedLocal = FolderSpec::named("Pictures", "/Pictures").withID(local.folderID);
    FolderSpec unnamedForeign = FolderSpec::named("Old", "/Old");
    // The record names this device, yet its path is a device path, and that outweighs the ID: the
    // folder is selected.
    FolderSpec onDevicePath = FolderSpec::named("Card", "/Card").onDevice(own, VTDevicePath::make(UUID::random(), "Card"));
    FolderSpec sharedFolder = FolderSpec::named("Shared", "/Shared").onDevice(kOtherMac, "/Users/anna/Pictures");
    AssetSpec theirPhoto = AssetSpec::in(theirs.id).onDevice(kOtherMac, "/Users/anna/Pictures");
    AssetSpec myPhoto = AssetSpec::in(mine.id).onDevice(own, "/Users/anna/Pictures");
    const UUID mirrored = UUID::random();
    const UUID unknown = UUID::random();
    // One photo is entered in the catalogue below another device's folder. Its history can then be
    // selected although the batch has no record of the photo, while the unknown photo's history
    // cannot.
    device.onWork([&](SharedFolderParticipantService& s) {
        s.loadCatalog();
        SharedFolderEntry entry = makeEntry("Elsewhere", "Elsewhere", kOtherMac);
        entry.assets[mirrored.string()] = SharedFolderAssetEntry{};
        s.catalog().folders.push_back(entry);
        s.saveCatalog();
    });

    // The folder in a shared zone is not selected even though it names the other device: the zone
    // is decisive. Proxies and histories get the same answer as their photo.
    const std::vector<std::pair<cloud::Record, bool>> cases = {
        {folderRecord(mine, library), false},
        {folderRecord(theirs, library), true},
        {folderRecord(unnamedLocal, library), false},
        {folderRecord(unnamedForeign, library), true},
        {folderRecord(onDevicePath, library), true},
        {folderRecord(sharedFolder, sharedZone(sharedFolder.id)), false},
        {assetRecord(theirPhoto, library), true},
        {assetRecord(myPhoto, library), false},
        {proxyRecord(theirPhoto.id, home / "p.heic", cloud::ZoneID("VantrelLibrary-proxies")), true},
        {historyRecord(theirPhoto.id, library), true},
        {proxyRecord(myPhoto.id, home / "p.heic", cloud::ZoneID("VantrelLibrary-proxies")), false},
        {historyRecord(mirrored, library), true},
        {historyRecord(unknown, library), false},
    };
    std::vector<cloud::Record> records;
    for (const auto& [record, selected] : cases) records.push_back(record);
    const auto ids = device.service->foreignDeviceFolderIDs(records);
    // Cases are numbered from 0 in table order, so "case 4" in a failure is the folder with the
    // device path.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ids.count(cases[i].first.recordID()) == 1, cases[i].second) << "case " << i;

    // Without a store a named device counts as this one and an unnamed folder as local; a
    // device path still tells.
    IncomingTestDevice storeless(home / "other");
    const auto without = storeless.service->foreignDeviceFolderIDs(
        {folderRecord(theirs, library), folderRecord(unnamedForeign, library), folderRecord(onDevicePath, library)});
    // Two of these three were selected with a store. The sets are compared whole, so neither may
    // turn up here.
    EXPECT_EQ(without, (std::set<cloud::RecordID>{folderRecord(onDevicePath, library).recordID()}));
}

TEST(IncomingSelectionTests, TheSyncRouterHandsRecordsToTheParticipantService) {
    TempDir home;
    // Declared before the device, because the callback holds a reference to it and may run as long
    // as the device exists. A promise can be set once; a second set_value throws.
    std::promise<void> relisted;
    IncomingTestDevice device(home.path(), std::make_shared<RecordingSidebar>(), [&](SharedFolderContext& context) {
        context.refreshSharedZones = [&relisted] { relisted.set_value(); };
    });
    device.service->connectToLibrarySync();
    // The hooks are read after connecting, which installs them. Calling an empty one would throw,
    // hence the assertion before their use.
    const XMPSyncApplierHooks hooks = XMPSyncApplier::hooks();
    ASSERT_TRUE(hooks.foreignDeviceFolderIDs && hooks.applySharedFolderRecords);

    FolderSpec folder = FolderSpec::named("Party", "/Party");
    const cloud::ZoneID zone = sharedZone(folder.id);
    // A shared folder is not a foreign device's folder, so this hook returns nothing for it. Its
    // records go through the other hook.
    EXPECT_TRUE(hooks.foreignDeviceFolderIDs({folderRecord(folder, zone)}).empty());
    // A record of a shared zone that does not decode still names its zone.
    cloud::Record broken(VTSchema::RecordType::asset, cloud::RecordID("asset-nonsense", zone));
    EXPECT_EQ(device.service->collectBatch({broken}).zoneNames, std::set<std::string>{zone.zoneName});

    // The undecodable record travels in the same batch and must not keep the folder from being
    // applied.
    hooks.applySharedFolderRecords({folderRecord(folder, zone), broken});
    device.settle();
    EXPECT_TRUE(device.entry(folder.id));
    // The zone was new to the catalogue: the zones shared with the user are listed again.
    EXPECT_EQ(relisted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace vt::test
