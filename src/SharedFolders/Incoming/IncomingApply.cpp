// SPDX-License-Identifier: GPL-3.0-or-later
// The participant queue's half of an incoming delivery: folder records become catalogue
// entries and directories, folders are placed into their trees, photos and proxies are
// written, trees are surfaced, and each pass ends with one summary line.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/FolderNote.h"
#include "SharedFolders/Catalog/LocalNames.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

std::size_t componentCount(const std::string& displayPath) { return VTFolderTree::pathComponents(displayPath).size(); }

}  // namespace

void SharedFolderParticipantService::connectToLibrarySync() {
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    XMPSyncApplier::updateHooks([weak](XMPSyncApplierHooks& hooks) {
        hooks.foreignDeviceFolderIDs = [weak](const std::vector<cloud::Record>& records) {
            auto self = weak.lock();
            return self ? self->foreignDeviceFolderIDs(records) : std::set<cloud::RecordID>{};
        };
        hooks.applySharedFolderRecords = [weak](const std::vector<cloud::Record>& records) {
            if (auto self = weak.lock()) self->applyBatch(self->collectBatch(records));
        };
        hooks.handleDeletedSharedFolderRecords = [weak](const std::vector<cloud::RecordID>& ids) {
            if (auto self = weak.lock()) self->handleDeletedRecords(ids);
        };
        hooks.handleDeletedSharedScopeRecords = [weak](const std::vector<cloud::RecordID>& ids) {
            if (auto self = weak.lock()) self->handleDeletedRecords(ids);
        };
        hooks.removeSharedZone = [weak](const cloud::ZoneID& zone) {
            if (auto self = weak.lock()) self->removeZone(zone);
        };
        hooks.finishSharedFolderWork = [weak] {
            if (auto self = weak.lock()) self->waitForIncomingWork();
        };
    });
}

void SharedFolderParticipantService::waitForIncomingWork() {
    platform::DispatchGroup background = backgroundWork_;
    // A re-read queues its batch on work() as it ends, and a listing applied there may start
    // another: done once a pass over work() leaves nothing running beside it.
    do {
        background.wait();
        work_->sync([] {});
    } while (!background.wait(platform::Duration(0)));
    waitForPreviewAdoptions();
}

void SharedFolderParticipantService::applyBatch(IncomingBatch batch) {
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    if (!batch.histories.empty()) {
        work_->async([weak, histories = batch.histories] {
            if (auto self = weak.lock()) self->applyHistories(histories);
        });
    }
    if (!batch.hasContents()) return;
    const std::set<std::string> zoneNames = batch.zoneNames;
    work_->async([weak, batch = std::move(batch)] {
        if (auto self = weak.lock()) self->applyBatchContents(batch);
    });
    // The snapshot is the catalogue as last saved: a zone first met in this delivery is
    // new to it, and its folders may still be on their way.
    // Held for the loop: the work queue may publish the next snapshot and free this one.
    const SharedFolderSnapshotPtr saved = snapshot();
    std::set<std::string> known;
    for (const auto& entry : saved->entries()) known.insert(entry->zoneName);
    const bool unknownZone =
        std::any_of(zoneNames.begin(), zoneNames.end(), [&](const std::string& zone) { return !known.count(zone); });
    if (unknownZone) startZoneRefresh();
}

void SharedFolderParticipantService::applyBatchContents(const IncomingBatch& batch) {
    loadCatalog();

    std::vector<std::size_t> order(batch.folders.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Parents before their subfolders, so a subfolder finds its tree top already there.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return componentCount(batch.folders[a].record.displayPath) < componentCount(batch.folders[b].record.displayPath);
    });
    for (std::size_t i : order) {
        const auto& folder = batch.folders[i];
        applyFolderRecord(folder.record, folder.zoneID, folder.devicePath);
    }

    std::set<std::string> placed;
    for (const auto& folder : batch.folders) {
        for (const auto& entry : catalog_.folders) {
            if (entry.folderID != folder.record.id) continue;
            if (placed.insert(entry.treeKey()).second) placeTree(entry.treeKey());
            break;
        }
    }

    Reconciliation reconciliation = reconcileDeviceDirectories();

    int written = 0;
    int waiting = 0;
    for (const IncomingAsset& asset : batch.assets) {
        switch (applyAssetRecord(asset)) {
            case IncomingAssetOutcome::written: ++written; break;
            case IncomingAssetOutcome::waiting: ++waiting; break;
            case IncomingAssetOutcome::skipped: break;
        }
    }
    for (const auto& proxy : batch.proxies)
        if (writeStagedPreview(proxy.assetID, proxy.staged, true, proxy.zoneID)) ++written;

    std::vector<TreeToSurface> trees = treesToSurface();
    std::vector<DeviceToSurface> devices = devicesToSurface();
    saveCatalog();
    publishReadOnlyRoots();

    std::string line = "🤝 Shared: batch applied — " + std::to_string(batch.folders.size()) + " folders, " +
                       std::to_string(batch.assets.size()) + " photos, " + std::to_string(batch.proxies.size()) +
                       " proxies → " + std::to_string(written) + " files written";
    if (waiting > 0) line += ", " + std::to_string(waiting) + " without bytes (waiting for their record)";
    log(line);

    surfaceTreesOnMain(std::move(trees));
    surfaceOnMain(std::move(devices), std::move(reconciliation.renamedRoots));
    notifySharedFoldersChanged();
}

void SharedFolderParticipantService::applyFolderRecord(const VTFolderRecord& record, const cloud::ZoneID& zoneID,
                                                       const std::optional<std::string>& devicePath) {
    // Only the user's own zones hold folders of the user's other devices: the computer another
    // owner's folder names is theirs, and their folder stays a shared copy.
    const bool ownZone = zoneID.ownerName == cloud::defaultOwnerName;
    std::optional<std::string> deviceID;
    if (ownZone && !record.deviceID.empty()) deviceID = record.deviceID;
    std::optional<std::string> deviceName;
    if (ownZone && !record.deviceName.empty()) deviceName = record.deviceName;
    auto ownerName = [&]() -> std::optional<std::string> {
        if (!catalog_.ownerNames) return std::nullopt;
        auto it = catalog_.ownerNames->find(zoneID.zoneName);
        if (it == catalog_.ownerNames->end()) return std::nullopt;
        return it->second;
    };

    // A zone of the same name from another owner is someone else's look-alike: it never takes
    // over a copy, nor adds folders to a tree, that the real owner's zone fills.
    const bool lookAlike = std::any_of(catalog_.folders.begin(), catalog_.folders.end(), [&](const SharedFolderEntry& e) {
        return (e.folderID == record.id || (!devicePath && e.zoneName == zoneID.zoneName)) && !e.isInZone(zoneID);
    });
    if (lookAlike) {
        log("⚠️ Shared: folder “" + record.displayName + "” from " + zoneID.zoneName + " of " + zoneID.ownerName +
            " refused — the local copy belongs to the zone of another owner");
        return;
    }

    for (std::size_t i = 0; i < catalog_.folders.size(); ++i) {
        SharedFolderEntry& entry = catalog_.folders[i];
        if (entry.folderID != record.id) continue;
        entry.displayName = record.displayName;
        entry.displayPath = record.displayPath;
        entry.rootName = record.rootName;
        entry.devicePath = devicePath;
        entry.deviceID = deviceID;
        entry.deviceName = deviceName;
        if (record.photoCount >= 0) entry.declaredPhotoCount = record.photoCount;
        if (record.totalBytes >= 0) entry.declaredTotalBytes = record.totalBytes;
        if (!entry.ownerDisplayName) entry.ownerDisplayName = ownerName();
        shareDeviceName(i);
        writeFolderNote(catalog_.folders[i]);
        return;
    }

    const bool fromDevice = deviceID.has_value() || devicePath.has_value();
    SharedFolderEntry entry;
    entry.folderID = record.id;
    entry.zoneName = zoneID.zoneName;
    entry.ownerName = zoneID.ownerName;
    entry.directoryName = directoryName(record, zoneID.zoneName, devicePath);
    entry.displayName = record.displayName;
    entry.displayPath = record.displayPath;
    entry.rootName = record.rootName;
    if (!fromDevice) entry.ownerDisplayName = ownerName();
    entry.canEdit = fromDevice;
    entry.permissionKnown = fromDevice;
    entry.devicePath = devicePath;
    entry.deviceID = deviceID;
    entry.deviceName = deviceName;
    if (record.photoCount >= 0) entry.declaredPhotoCount = record.photoCount;
    if (record.totalBytes >= 0) entry.declaredTotalBytes = record.totalBytes;
    // Two folders whose names sanitise alike ("Day:1", "Day?1") never share one copy.
    const std::string chosen = entry.directoryName;
    for (int n = 2; !isAdoptable(entry.localDirectory(context_.roots), entry.folderID) && n < 1000; ++n)
        entry.directoryName = LocalNames::withSuffix(chosen, "-" + std::to_string(n));
    catalog_.folders.push_back(std::move(entry));
    const std::size_t index = catalog_.folders.size() - 1;
    shareDeviceName(index);

    const SharedFolderEntry& added = catalog_.folders[index];
    const fs::path directory = added.localDirectory(context_.roots);
    const std::string tag = fromDevice ? "📱 From device: " : "🤝 Shared: ";
    // Names from a peer are sanitised, but a copy is only ever made strictly inside its root.
    if (!SharedFolderRoots::isStrictlyInside(directory, context_.roots.localRoot(fromDevice))) {
        log(std::string("⚠️ ") + (fromDevice ? "From device" : "Shared") + ": “" + added.displayName +
            "” would end up outside its root → " + directory.string() + " — no folder");
        return;
    }
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    writeFolderNote(added);
    if (fromDevice) {
        log(tag + "new folder “" + added.displayName + "” → " + directory.string());
    } else {
        const std::string owner =
            added.ownerDisplayName ? *added.ownerDisplayName : added.ownerName + " (name not known yet)";
        log(tag + "new folder “" + added.displayName + "” from " + owner + " → " + directory.string());
    }
}

bool SharedFolderParticipantService::placeTree(const std::string& treeKey) {
    const auto top = treeTopIndex(treeKey);
    if (!top) return false;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
        if (i != *top && catalog_.folders[i].treeKey() == treeKey) members.push_back(i);
    bool placedAny = false;
    for (std::size_t member : sortIndicesByPathDepth(members))
        if (placeMember(member, *top)) placedAny = true;
    return placedAny;
}

bool SharedFolderParticipantService::placeMember(std::size_t memberIndex, std::size_t topIndex) {
    const SharedFolderEntry& topEntry = catalog_.folders[topIndex];
    SharedFolderEntry& member = catalog_.folders[memberIndex];
    auto nested = LocalNames::nestedDirectoryName(member.displayPath, topEntry);
    if (!nested) return false;

    // A member always goes under the top's own directory, device directory included, so its
    // files and its localDirectory agree at once.
    SharedFolderEntry moved = member;
    moved.deviceDirectory = member.isFromDevice() ? topEntry.deviceDirectory : std::nullopt;
    moved.directoryName = *nested;
    const fs::path root = context_.roots.localRoot(topEntry.isFromDevice());
    const fs::path source = member.localDirectory(context_.roots);
    fs::path target = moved.localDirectory(context_.roots);
    if (platform::standardizedPath(source) == platform::standardizedPath(target)) return false;

    // What lies at the target is never removed: a name that sanitises like another
    // ("Day:1", "Day?1") takes a suffixed name of its own instead.
    for (int n = 2; !isAdoptable(target, member.folderID) && n < 1000; ++n) {
        moved.directoryName = LocalNames::withSuffix(*nested, "-" + std::to_string(n));
        target = moved.localDirectory(context_.roots);
    }
    if (platform::standardizedPath(source) == platform::standardizedPath(target)) return false;
    const std::string tag = topEntry.isFromDevice() ? "From device" : "Shared";
    if (!SharedFolderRoots::isStrictlyInside(target, root) || !isAdoptable(target, member.folderID)) {
        log("⚠️ " + tag + ": “" + member.displayName + "” not moved under " + topEntry.displayName + " — " +
            target.string() + " cannot be used");
        return false;
    }

    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    const bool sourceExists =
        SharedFolderRoots::isStrictlyInside(source, context_.roots.localRoot(member.isFromDevice())) &&
        platform::entryExists(source);
    if (sourceExists) {
        // Only an empty directory can be at the target now; it makes way for the copy.
        if (fs::is_directory(target, ignored) && fs::is_empty(target, ignored)) fs::remove(target, ignored);
        std::error_code error;
        fs::rename(source, target, error);
        if (error) {
            log("⚠️ Shared: “" + member.displayName + "” not moved under " + topEntry.displayName + " — " +
                error.message());
            return false;
        }
        followMovedFolderOnMain(source, target);
    } else {
        fs::create_directories(target, ignored);
    }

    // Folders whose copies lay inside the moved one moved with it.
    const std::string previousPrefix = member.directoryName + "/";
    for (auto& other : catalog_.folders) {
        if (&other == &member || other.treeKey() != member.treeKey()) continue;
        if (other.deviceDirectory == member.deviceDirectory && other.directoryName.rfind(previousPrefix, 0) == 0) {
            other.directoryName = moved.directoryName + "/" + other.directoryName.substr(previousPrefix.size());
            other.deviceDirectory = moved.deviceDirectory;
        }
    }
    member.directoryName = moved.directoryName;
    member.deviceDirectory = moved.deviceDirectory;
    writeFolderNote(member);
    log((topEntry.isFromDevice() ? "📱 From device: " : "🤝 Shared: ") + std::string("“") + member.displayName +
        "” put in the tree → " + target.string());
    return true;
}

std::vector<SharedFolderParticipantService::TreeToSurface> SharedFolderParticipantService::treesToSurface() {
    // Marked surfaced only where they are pinned: the sync tool has no sidebar, and what it
    // downloaded is pinned at the program's next start.
    if (!favourites()) return {};
    std::set<std::string> surfaced;
    if (catalog_.surfacedTrees) surfaced.insert(catalog_.surfacedTrees->begin(), catalog_.surfacedTrees->end());
    std::set<std::string> keys;
    for (const auto& entry : catalog_.folders) keys.insert(entry.treeKey());

    std::vector<TreeToSurface> out;
    for (const std::string& key : keys) {
        const auto top = treeTopIndex(key);
        if (!top) continue;
        std::int64_t downloaded = 0;
        for (const auto& entry : catalog_.folders)
            if (entry.treeKey() == key) downloaded += entry.downloadedPhotoCount();
        if (downloaded < 1 || !surfaced.insert(key).second) continue;
        const SharedFolderEntry& entry = catalog_.folders[*top];
        out.push_back({entry.localDirectory(context_.roots), context_.roots.localRoot(entry.isFromDevice()),
                       entry.displayName.empty() ? entry.directoryName : entry.displayName, entry.isFromDevice()});
    }
    if (!out.empty()) {
        catalog_.surfacedTrees = std::vector<std::string>(surfaced.begin(), surfaced.end());
        catalog_.surfacedOnlyWherePinned = true;
    }
    return out;
}

}  // namespace vt
