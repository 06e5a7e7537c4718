// SPDX-License-Identifier: GPL-3.0-or-later
// The fetching thread's half of an incoming delivery: which private-database records belong
// to the user's other devices, decoding the records into a batch, and staging preview bytes.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/SHA256.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "Sync/Staging/CopyAtomically.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <cerrno>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

bool hasFile(const VTFileAsset& asset) { return asset && !asset->fileURL().empty(); }

// A folder (or a photo, by its folder) belongs to another device when its path there is a
// device path, when it names a device other than this one, or, naming none, when this
// device's store does not know the folder.
bool isForeign(const std::string& macPath, const std::string& deviceID, const UUID& folderID,
               const std::string& ownDevice, const std::optional<std::set<UUID>>& localFolders) {
    if (VTDevicePath::isDevicePath(macPath)) return true;
    if (!deviceID.empty()) return !ownDevice.empty() && ownDevice != deviceID;
    return localFolders && !localFolders->count(folderID);
}

}  // namespace

std::set<cloud::RecordID> SharedFolderParticipantService::foreignDeviceFolderIDs(
    const std::vector<cloud::Record>& records) const {
    std::string ownDevice;
    std::optional<std::set<UUID>> localFolders;
    if (context_.store) {
        if (auto device = context_.store->deviceUUID()) ownDevice = device->string();
        if (auto rows = context_.store->allFolders()) {
            localFolders.emplace();
            for (const auto& row : *rows) localFolders->insert(row.folderID);
        }
    }

    std::set<cloud::RecordID> result;
    std::set<UUID> foreignPhotos;
    for (const cloud::Record& record : records) {
        if (VTSchema::isSharedFolderZone(record.recordID().zoneID.zoneName)) continue;
        if (record.recordType() == VTSchema::RecordType::folder) {
            auto folder = VTFolderRecord::initFromRecord(record);
            if (folder && isForeign(folder->macPath, folder->deviceID, folder->id, ownDevice, localFolders))
                result.insert(record.recordID());
        } else if (record.recordType() == VTSchema::RecordType::asset) {
            auto asset = VTAssetRecord::initFromRecord(record);
            if (asset && isForeign(asset->macRootPath, asset->deviceID, asset->folderID, ownDevice, localFolders)) {
                result.insert(record.recordID());
                foreignPhotos.insert(asset->id);
            }
        }
    }
    for (const cloud::Record& record : records) {
        if (VTSchema::isSharedFolderZone(record.recordID().zoneID.zoneName)) continue;
        std::optional<UUID> photo;
        if (record.recordType() == VTSchema::RecordType::assetProxy)
            photo = VTAssetID::parseProxyRecordName(record.recordID().recordName);
        else if (record.recordType() == VTSchema::RecordType::assetHistory)
            photo = VTAssetID::parseHistoryRecordName(record.recordID().recordName);
        else
            continue;
        if (photo && (foreignPhotos.count(*photo) || hasMirroredAsset(*photo))) result.insert(record.recordID());
    }
    return result;
}

IncomingBatch SharedFolderParticipantService::collectBatch(const std::vector<cloud::Record>& records) {
    IncomingBatch batch;
    const std::set<cloud::RecordID> foreign = foreignDeviceFolderIDs(records);
    for (const cloud::Record& record : records) {
        const cloud::ZoneID& zoneID = record.recordID().zoneID;
        const bool sharedZone = VTSchema::isSharedFolderZone(zoneID.zoneName);
        if (sharedZone) batch.zoneNames.insert(zoneID.zoneName);
        // The user's other devices write only into the user's own zones; another owner's
        // zone is never taken for one of them.
        else if (!foreign.count(record.recordID()) || zoneID.ownerName != cloud::defaultOwnerName) continue;

        const std::string& type = record.recordType();
        if (type == VTSchema::RecordType::folder) {
            auto folder = VTFolderRecord::initFromRecord(record);
            if (!folder) continue;
            if (hasFile(folder->thumbnail)) {
                FolderThumbMirror& mirror = context_.thumbMirror ? *context_.thumbMirror : FolderThumbMirror::shared();
                mirror.store(folder->id, folder->thumbnail->fileURL());
            }
            std::optional<std::string> devicePath;
            if (!sharedZone) devicePath = folder->macPath;
            batch.folders.push_back({std::move(*folder), zoneID, std::move(devicePath)});
        } else if (type == VTSchema::RecordType::asset) {
            auto asset = VTAssetRecord::initFromRecord(record);
            if (!asset) continue;
            IncomingAsset incoming;
            incoming.zoneID = zoneID;
            if (!record.recordChangeTag().empty()) incoming.changeTag = record.recordChangeTag();
            if (!asset->xmpContent.empty()) {
                incoming.xml = asset->xmpContent;
            } else {
                if (hasFile(asset->xmpAsset)) {
                    // The owner's or a participant's file: one past the bound is not read.
                    auto document = VTXMPDocument::loadAtMost(asset->xmpAsset->fileURL(), VTSchema::maxXMPAssetBytes);
                    if (document) incoming.xml = document->xml;
                    else if (document.error().code == EFBIG)
                        log("🤝 Shared: " + record.recordID().recordName + " — xmpAsset refused, " +
                            document.error().message);
                }
                // The (empty) inline text when the file gave nothing.
                if (!incoming.xml) incoming.xml = asset->xmpContent;
            }
            if (auto largest = asset->largestThumbnailAsset(); largest && hasFile(largest->second))
                incoming.thumb = stageIncomingBytes(largest->second->fileURL(), asset->id, zoneID.ownerName, false);
            incoming.record = std::move(*asset);
            batch.assets.push_back(std::move(incoming));
        } else if (type == VTSchema::RecordType::assetProxy) {
            auto proxy = VTAssetProxyRecord::initFromRecord(record);
            if (!proxy || !hasFile(proxy->proxy)) continue;
            if (auto staged = stageIncomingBytes(proxy->proxy->fileURL(), proxy->assetID, zoneID.ownerName, true))
                batch.proxies.push_back({proxy->assetID, *staged, zoneID});
        } else if (type == VTSchema::RecordType::assetHistory) {
            if (auto history = VTAssetHistoryRecord::initFromRecord(record))
                batch.histories.push_back({std::move(*history), zoneID});
        }
    }
    return batch;
}

SharedFolderParticipantService::URL SharedFolderParticipantService::stagingURL(const UUID& assetID,
                                                                              const std::string& ownerName,
                                                                              bool proxy) const {
    // Another owner's zone may carry records of the same photo ID: its bytes never take the
    // place of the real owner's. The owner's name is data, so only its hash goes in the name.
    const std::string owner = platform::SHA256::hexHash(ownerName).substr(0, 16);
    return context_.roots.incomingDirectory() / (assetID.string() + "." + owner + (proxy ? ".heic" : ".thumb.heic"));
}

std::optional<SharedFolderParticipantService::URL> SharedFolderParticipantService::stageIncomingBytes(
    const URL& source, const UUID& assetID, const std::string& ownerName, bool proxy) {
    const URL target = stagingURL(assetID, ownerName, proxy);
    // The copy goes to a hidden temporary name first and is renamed over the target, so an
    // apply pass moving the staged file at the same moment never takes a half-written one.
    if (auto copied = copyAtomically(source, target); !copied) {
        log(std::string("🤝 Shared: byte (") + (proxy ? "proxy" : "thumb") + ") not set aside — " +
            copied.error().message);
        return std::nullopt;
    }
    return target;
}

}  // namespace vt
