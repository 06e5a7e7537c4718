// SPDX-License-Identifier: GPL-3.0-or-later
// What takes things out of the local copies: records the server deleted, shared zones that
// are gone, and the user leaving a share. Every removal goes through removeInsideRoot, as
// the paths are built from names the owner chose.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SharedFolders/Catalog/MirrorRemoval.h"
#include "SharedFolders/People/SharedFolderPeople.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <functional>

namespace vt {

namespace {

// A text shorter than eight characters comes back whole.
std::string first8(const std::string& text) { return text.substr(0, 8); }

}  // namespace

void SharedFolderParticipantService::removeInsideRoot(const URL& target, const SharedFolderEntry& entry) {
    const URL& root = context_.roots.localRoot(entry.isFromDevice());
    const std::string why = MirrorRemoval::refusal(target, root);
    // The refusal is a text, and an empty one means the target may go. The root is picked by the
    // entry's kind, so a copy from a device is checked against the devices root and not the shared
    // one.
    if (!why.empty()) {
        log("⚠️ Shared: not removing " + target.string() + " — " + why);
        return;
    }
    // A failure to remove is not fatal: the catalogue forgets the entry all the same.
    (void)MirrorRemoval::remove(target, root);
}

// Queues the whole batch as one job on work_ and returns at once. The job holds a weak pointer, so
// it does nothing if the service is gone by then. Each record name is tried as a folder, then an
// asset, then a preview; a name that is none of these is passed over.
void SharedFolderParticipantService::handleDeletedRecords(const std::vector<cloud::RecordID>& recordIDs) {
    if (recordIDs.empty()) return;
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, recordIDs] {
        auto self = weak.lock();
        if (!self) return;
        self->loadCatalog();
        auto& folders = self->catalog_.folders;
        bool changed = false;
        for (const cloud::RecordID& id : recordIDs) {
            const std::string& zone = id.zoneID.zoneName;
            const std::string& name = id.recordName;
            // Deletions count only from the zone that holds the copy: another owner's zone of
            // the same name deletes nothing here.
            if (auto folderID = VTAssetID::parseFolderRecordName(name)) {
                auto found = std::find_if(folders.begin(), folders.end(),
                                          [&](const SharedFolderEntry& e) { return e.folderID == *folderID; });
                if (found == folders.end()) continue;
                if (!found->isInZone(id.zoneID)) {
                    self->log("🤝 Shared: deletion of " + first8(folderID->string()) + " from " + zone +
                              " ignored — that folder lives in " + found->zoneName);
                    continue;
                }
                // This erases from folders, so found and any index or reference into the vector
                // are stale afterwards. Each turn of the loop therefore looks its record up
                // afresh; a folder already removed along with its parent is simply not found.
                self->removeDeletedFolder(static_cast<std::size_t>(found - folders.begin()));
                changed = true;
            } else if (auto assetID = VTAssetID::parseAssetRecordName(name)) {
                auto located = self->locateAsset(*assetID);
                if (!located) continue;
                const SharedFolderEntry& entry = folders[located->first];
                if (!entry.isInZone(id.zoneID)) {
                    self->log("🤝 Shared: deletion of " + first8(located->second) + " from " + zone +
                              " ignored — its folder lives in " + entry.zoneName);
                    continue;
                }
                self->removeDeletedAsset(located->second, located->first);
                changed = true;
            } else if (auto proxyID = VTAssetID::parseProxyRecordName(name)) {
                auto located = self->locateAsset(*proxyID);
                if (!located) continue;
                SharedFolderEntry& entry = folders[located->first];
                // Previews sit in a zone of their own, whose name is derived from the folder's
                // zone. That is why isInZone does not fit here, and the derived name and the owner
                // are compared separately.
                if (VTSchema::proxyZoneName(entry.zoneName) != zone || entry.ownerName != id.zoneID.ownerName) continue;
                auto asset = entry.assets.find(located->second);
                if (asset == entry.assets.end()) continue;
                if (auto preview = self->previewURL(entry, asset->second)) self->removeInsideRoot(*preview, entry);
                else self->log("⚠️ Shared: not removing the preview “" + asset->second.localName + "” — outside the copy");
                // The asset itself stays in the catalogue; just its preview is marked as not
                // downloaded, even when the removal was refused.
                asset->second.proxyDownloaded = false;
                changed = true;
            }
        }
        // A batch in which every deletion was ignored or unknown writes nothing and wakes no
        // listener.
        if (!changed) return;
        // The order matters: saving publishes the snapshot that publishReadOnlyRoots reads, and
        // listeners are told last, when both are up to date.
        self->saveCatalog();
        self->publishReadOnlyRoots();
        self->notifySharedFoldersChanged();
    });
}

// Removes a folder together with its descendants in the same tree, both on disk and in the
// catalogue. The caller saves afterwards. Descent is judged by path components, so deleting
// “Trips” takes “Trips/Rome” along but leaves “Trips2” alone.
void SharedFolderParticipantService::removeDeletedFolder(std::size_t folderIndex) {
    auto& folders = catalog_.folders;
    if (folderIndex >= folders.size()) return;
    // A reference into the vector that the loop below shrinks. The tree key and path components
    // are therefore worked out before the first erase, and it must not be used after that.
    const SharedFolderEntry& deleted = folders[folderIndex];
    const std::string key = deleted.treeKey();
    const auto top = VTFolderTree::pathComponents(deleted.displayPath);
    std::vector<std::size_t> doomed;
    for (std::size_t j = 0; j < folders.size(); ++j) {
        if (folders[j].treeKey() != key) continue;
        if (j == folderIndex || VTFolderTree::isStrictDescendant(VTFolderTree::pathComponents(folders[j].displayPath), top))
            doomed.push_back(j);
    }
    // Highest index first, so an erase does not shift those still to come. With 1, 2 and 4 doomed,
    // erasing 4 leaves 1 and 2 pointing at the same folders; going upwards, erasing 1 would move
    // the others down by one.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    for (std::size_t j : doomed) {
        // The directory goes before the entry, because its path is worked out from the entry.
        removeInsideRoot(folders[j].localDirectory(context_.roots), folders[j]);
        folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

void SharedFolderParticipantService::removeDeletedAsset(const std::string& assetKey, std::size_t folderIndex) {
    if (folderIndex >= catalog_.folders.size()) return;
    SharedFolderEntry& entry = catalog_.folders[folderIndex];
    auto asset = entry.assets.find(assetKey);
    if (asset == entry.assets.end()) return;
    // No URL means the preview's path would fall outside the copy. Nothing is removed from disk
    // then, but the asset is still dropped from the catalogue.
    if (auto preview = previewURL(entry, asset->second)) {
        removeInsideRoot(*preview, entry);
        // The sidecar's path is derived from the preview's, so it has to go while the preview's
        // URL is at hand; once the asset is erased nothing here leads to it.
        removeInsideRoot(XMPWriter::sidecarURLForWriting(*preview), entry);
    } else {
        log("⚠️ Shared: not removing the preview “" + asset->second.localName + "” — outside the copy");
    }
    entry.assets.erase(asset);
}

// Asks the server and blocks until it answers. The result leans towards keeping the copy: an empty
// answer, a zone still served, or an error outside the four listed below gives false, so being
// offline does not cost the user local files.
bool SharedFolderParticipantService::isZoneGoneOnServer(const cloud::ZoneID& zoneID) const {
    auto container = cloudContainer();
    auto database = container ? container->sharedCloudDatabase() : nullptr;
    // Without a server there is no note of a vanished zone to doubt either.
    if (!database) return true;
    auto results = database->fetchZonesBlocking({zoneID});
    std::string why = "no answer";
    if (!results.empty()) {
        const auto& result = results.front().result;
        if (!result) {
            const cloud::CloudError& error = result.error();
            // Gone, or no longer ours to read: the owner deleted it or took us out.
            if (error.is(cloud::ErrorCode::zoneNotFound) || error.is(cloud::ErrorCode::userDeletedZone) ||
                error.is(cloud::ErrorCode::unknownItem) || error.is(cloud::ErrorCode::permissionFailure))
                return true;
            why = error.text();
        } else {
            why = "the server still serves it";
        }
    }
    log("⚠️ Shared: " + zoneID.zoneName + " of " + zoneID.ownerName + " reported removed, but " + why +
        " — local copy kept");
    return false;
}

// Works in two stages. The caller's thread checks the snapshot and asks the server, which can
// block; the removal itself is then queued on work_. Zones that are not shared folder zones, or of
// which no copy is held, are dropped before the server is asked.
void SharedFolderParticipantService::removeZone(const cloud::ZoneID& zoneID) {
    const std::string zoneName = zoneID.zoneName;
    if (!VTSchema::isSharedFolderZone(zoneName)) return;
    // Only the copies of this very zone, and only once the server no longer serves it to us
    // (the owner deleted it or took us out): a note that it went proves nothing by itself.
    SharedFolderSnapshotPtr current = snapshot();
    const bool held = std::any_of(current->entries().begin(), current->entries().end(),
                                  [&](const SharedFolderEntryPtr& entry) { return entry->isInZone(zoneID); });
    if (!held || !isZoneGoneOnServer(zoneID)) return;
    if (context_.dropZone) context_.dropZone(zoneName);
    else SharedFolderPeople::shared().dropZone(zoneName);

    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, zoneID, zoneName] {
        auto self = weak.lock();
        if (!self) return;
        self->loadCatalog();
        auto& folders = self->catalog_.folders;
        std::vector<std::size_t> doomed;
        // The catalogue is searched again, because it may have changed between the snapshot check
        // and the moment this job runs.
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (folders[i].isInZone(zoneID)) doomed.push_back(i);
        if (doomed.empty()) return;

        // Picks the name for the log while the entries still exist. The zone's root folder gives
        // the best name; if it is not among the doomed, the first one found serves.
        std::string name = folders[doomed.front()].displayName;
        if (auto rootID = VTSchema::folderIDFromSharedZoneName(zoneName))
            for (std::size_t i : doomed)
                if (folders[i].folderID == *rootID) name = folders[i].displayName;

        // Erasing from the highest index down keeps the remaining indices valid, as in
        // removeDeletedFolder.
        std::sort(doomed.begin(), doomed.end(), std::greater<>());
        for (std::size_t i : doomed) {
            self->removeInsideRoot(folders[i].localDirectory(self->context_.roots), folders[i]);
            folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(i));
        }
        self->saveCatalog();
        self->publishReadOnlyRoots();
        std::string line = "🤝 Shared: “" + name + "” is no longer shared with us — local copy removed";
        // Erasing shrinks folders but not doomed, so this is still the full count: two removed
        // folders add “ (2 folders)”, and a single one adds nothing.
        if (doomed.size() >= 2) line += " (" + std::to_string(doomed.size()) + " folders)";
        self->log(line);
        self->notifySharedFoldersChanged();
    });
}

// Gives up the share on the server first and clears the local copy second. Both server calls
// block, so this does not belong on a thread that must stay responsive.
FolderShareResult<void> SharedFolderParticipantService::leave(const UUID& folderID) {
    auto container = cloudContainer();
    auto database = container ? container->sharedCloudDatabase() : nullptr;
    if (!database) return FolderShareFailure(FolderShareError::syncUnavailable());

    std::optional<SharedFolderEntry> entry;
    {
        SharedFolderSnapshotPtr current = snapshot();
        for (const auto& candidate : current->entries())
            if (candidate->folderID == folderID) {
                // Copied out, so the entry stays usable after the snapshot pointer is released at
                // the end of this block.
                entry = *candidate;
                break;
            }
    }
    // An unknown folder, a copy from one of the user's own devices and an entry without a share
    // record all give the same answer, as there is no share to leave.
    if (!entry || entry->isFromDevice() || !entry->shareRecordName) return FolderShareFailure(FolderShareError::notShared());

    const cloud::ZoneID zoneID(entry->zoneName, entry->ownerName);
    // On failure nothing local has been touched yet, so the copy stays and the user can try again.
    if (auto left = database->deleteShareBlocking(zoneID); !left) return FolderShareFailure(left.error());
    log("🤝 Shared: left “" + entry->displayName + "”");
    // The server is asked once more in there, and the local copy stays if it still serves the
    // zone. The files are removed by a queued job, so success here means the share was left, not
    // that the disk is already cleared.
    removeZone(zoneID);
    return {};
}

}  // namespace vt
