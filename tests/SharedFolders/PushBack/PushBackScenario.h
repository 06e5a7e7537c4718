// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The steps of the push-back scenarios, one side at a time, so that an in-process test and a
// driver that runs each user in a process of its own use the same steps. Steps return what
// they found instead of asserting.

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vt::test::pushback {

namespace fs = std::filesystem;

// A sidecar text with the attributes a push reads; an empty value leaves the attribute out.
inline std::string sidecarText(const std::string& modifyDate, const std::string& rating, const std::string& label = "",
                               const std::string& exposure = "+0.50") {
    std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\"\n"
                       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                       "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n";
    if (!rating.empty()) text += "    xmp:Rating=\"" + rating + "\"\n";
    if (!label.empty()) text += "    xmp:Label=\"" + label + "\"\n";
    if (!modifyDate.empty()) text += "    xmp:ModifyDate=\"" + modifyDate + "\"\n";
    text += "    crs:Exposure2012=\"" + exposure + "\"/>\n </rdf:RDF>\n</x:xmpmeta>\n";
    return text;
}

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Owner side (A)

struct OwnerFolder {
    UUID folderID;
    UUID assetID;
    std::string fileName;
    cloud::ZoneID zone;  // as the owner names it
    std::string shareURL;
};

// A folder with one photo whose record holds `text`, in the zone (made when missing) of the
// owner's private database; no zone: the folder's own "shared-<UUID>".
inline std::optional<OwnerFolder> placeFolderWithPhoto(cloud::Database& ownerPrivate, const std::string& fileName,
                                                       const std::string& text,
                                                       const std::optional<cloud::ZoneID>& zone = std::nullopt) {
    OwnerFolder folder;
    folder.folderID = UUID::random();
    folder.assetID = UUID::random();
    folder.fileName = fileName;
    folder.zone = zone.value_or(cloud::ZoneID(VTSchema::sharedZoneName(folder.folderID)));
    if (!ownerPrivate.saveZonesBlocking({cloud::RecordZone(folder.zone)}).front().result) return std::nullopt;

    VTFolderRecord folderValue;
    folderValue.id = folder.folderID;
    folderValue.displayName = "Trip";
    folderValue.displayPath = "/Trip";
    folderValue.macPath = "/Users/anna/Pictures/Trip";
    folderValue.rootName = "Pictures";
    cloud::Record folderRecord(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(folder.folderID), folder.zone});
    folderValue.apply(folderRecord);
    VTAssetRecord assetValue;
    assetValue.id = folder.assetID;
    assetValue.folderID = folder.folderID;
    assetValue.fileName = fileName;
    assetValue.relativePath = fileName;
    assetValue.rating = 1;
    assetValue.xmpContent = text;
    cloud::Record assetRecord(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(folder.assetID), folder.zone});
    assetValue.apply(assetRecord);
    cloud::ModifyRequest request;
    request.recordsToSave = {folderRecord, assetRecord};
    if (ownerPrivate.modifyRecordsBlocking(request).error) return std::nullopt;
    return folder;
}

// A folder zone "shared-<UUID>" with one photo whose record holds `text`, shared zone-wide
// with the participant's address at the permission.
inline std::optional<OwnerFolder> shareFolderWithPhoto(cloud::Database& ownerPrivate, const std::string& participantEmail,
                                                       cloud::ShareParticipant::Permission permission,
                                                       const std::string& fileName, const std::string& text) {
    auto placed = placeFolderWithPhoto(ownerPrivate, fileName, text);
    if (!placed) return std::nullopt;
    OwnerFolder folder = *placed;
    cloud::Share share;
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, folder.zone);
    share.title = "Trip";
    cloud::ShareParticipant participant;
    participant.userIdentity.emailAddress = participantEmail;
    participant.permission = permission;
    share.participants.push_back(participant);
    auto saved = ownerPrivate.saveShareBlocking(share);
    if (!saved) return std::nullopt;
    folder.shareURL = saved->url;
    return folder;
}

inline std::optional<cloud::Record> ownerRecord(cloud::Database& ownerPrivate, const cloud::RecordID& id) {
    auto found = ownerPrivate.fetchRecordsBlocking({id});
    if (found.empty() || !found.front().result) return std::nullopt;
    return *found.front().result;
}
inline std::optional<cloud::Record> ownerAssetRecord(cloud::Database& ownerPrivate, const OwnerFolder& folder) {
    return ownerRecord(ownerPrivate, {VTAssetID::assetRecordName(folder.assetID), folder.zone});
}
inline std::optional<VTAssetHistoryRecord> ownerHistory(cloud::Database& ownerPrivate, const OwnerFolder& folder) {
    auto record = ownerRecord(ownerPrivate, {VTAssetID::historyRecordName(folder.assetID), folder.zone});
    return record ? VTAssetHistoryRecord::initFromRecord(*record) : std::nullopt;
}

// The owner's own edit of the photo's text, as the owner's library sync would save it.
inline bool ownerEdits(cloud::Database& ownerPrivate, const OwnerFolder& folder, const std::string& text) {
    auto record = ownerAssetRecord(ownerPrivate, folder);
    if (!record) return false;
    record->set(VTSchema::AssetField::xmpContent, text);
    cloud::ModifyRequest request;
    request.recordsToSave = {*record};
    return !ownerPrivate.modifyRecordsBlocking(request).error;
}

inline bool ownerSavesHistory(cloud::Database& ownerPrivate, const OwnerFolder& folder,
                              const std::vector<VTHistoryVersion>& versions) {
    cloud::ModifyRequest request;
    request.recordsToSave = {VTAssetHistoryRecord(folder.assetID, versions, 1).makeRecord(folder.zone)};
    return !ownerPrivate.modifyRecordsBlocking(request).error;
}

// ---- Participant side (B)

// The participant accepts the invitation; the zone as the participant's shared database names it.
inline std::optional<cloud::ZoneID> acceptInvitation(cloud::Container& participant, const std::string& url) {
    auto accepted = participant.acceptShareBlocking(url);
    if (!accepted) return std::nullopt;
    return accepted->zoneID;
}

// The local copy of the folder with the photo's preview and the owner's sidecar, as the
// incoming records would have made it: the sidecar's digest and tag recorded as exchanged.
// With a device ID it is the copy of a folder of the user's other device.
inline SharedFolderEntry addLocalCopy(SharedFolderParticipantService& service, const OwnerFolder& folder,
                                      const cloud::ZoneID& sharedZone, const std::string& text, bool canEdit,
                                      const std::optional<std::string>& changeTag,
                                      const std::optional<std::string>& deviceID = std::nullopt) {
    SharedFolderEntry entry;
    entry.deviceID = deviceID;
    if (deviceID) entry.deviceName = "Studio";
    entry.folderID = folder.folderID;
    entry.zoneName = sharedZone.zoneName;
    entry.ownerName = sharedZone.ownerName;
    entry.directoryName = "Trip";
    entry.displayName = "Trip";
    entry.displayPath = "/Trip";
    entry.rootName = "Trip";
    entry.ownerDisplayName = "Anna";
    entry.canEdit = canEdit;
    entry.permissionKnown = true;
    SharedFolderAssetEntry asset;
    asset.fileName = folder.fileName;
    asset.localName = fs::path(folder.fileName).stem().string() + ".heic";
    asset.xmpDigest = VTXMPDocument(text).digest();
    asset.changeTag = changeTag;
    entry.assets[folder.assetID.string()] = asset;
    const fs::path directory = entry.localDirectory(service.roots());
    fs::create_directories(directory);
    (void)platform::atomicWrite(directory / asset.localName, std::string("preview"));
    (void)platform::atomicWrite(directory / (fs::path(asset.localName).stem().string() + ".xmp"), text);
    service.work()->sync([&] {
        service.loadCatalog();
        service.catalog().folders.push_back(entry);
        service.saveCatalog();
    });
    return entry;
}

inline fs::path previewOf(SharedFolderParticipantService& service, const SharedFolderEntry& entry) {
    return entry.localDirectory(service.roots()) / entry.assets.begin()->second.localName;
}
inline fs::path sidecarOf(SharedFolderParticipantService& service, const SharedFolderEntry& entry) {
    fs::path preview = previewOf(service, entry);
    return preview.replace_extension(".xmp");
}

// The user's edit of the copy's sidecar, and the change note the file watcher sends (for the
// sidecar itself unless another file is named).
inline void participantEdits(SharedFolderParticipantService& service, const SharedFolderEntry& entry,
                             const std::string& text, const std::optional<fs::path>& notedFile = std::nullopt) {
    (void)platform::atomicWrite(sidecarOf(service, entry), text);
    service.noteSidecarChanged(notedFile.value_or(sidecarOf(service, entry)));
}

inline std::optional<SharedFolderAssetEntry> catalogAsset(SharedFolderParticipantService& service, const UUID& assetID) {
    std::optional<SharedFolderAssetEntry> out;
    service.work()->sync([&] {
        if (auto located = service.locateAsset(assetID))
            out = service.catalog().folders[located->first].assets.at(located->second);
    });
    return out;
}

// The conflict copies set aside beside the copy's preview.
inline std::vector<fs::path> conflictCopies(SharedFolderParticipantService& service, const SharedFolderEntry& entry) {
    std::vector<fs::path> out;
    const fs::path preview = previewOf(service, entry);
    const std::string prefix = preview.stem().string() + ".xmp.conflict-";
    for (const auto& item : fs::directory_iterator(preview.parent_path()))
        if (item.path().filename().string().rfind(prefix, 0) == 0) out.push_back(item.path());
    return out;
}

}  // namespace vt::test::pushback
