// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/ZoneID.h"
#include "Platform/Foundation/UUID.h"
#include "SharedFolders/Catalog/SharedFolderAssetEntry.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vt {

// One folder shared with the user, or one folder of the user's other devices, as the local
// catalogue keeps it. Stored in "index.json" under these names.
struct SharedFolderEntry {
    UUID folderID;
    std::string zoneName;
    std::string ownerName;
    // The copy's path below its root (and below deviceDirectory); "/" nests subfolders.
    std::string directoryName;
    std::string displayName;
    std::string displayPath;
    std::string rootName;
    std::optional<std::string> ownerDisplayName;
    bool canEdit = false;
    bool permissionKnown = false;
    std::optional<std::string> shareRecordName;
    // Keyed by the asset UUID's upper-case text.
    std::map<std::string, SharedFolderAssetEntry> assets;
    std::optional<std::string> devicePath;
    std::optional<std::string> deviceID;
    std::optional<std::string> deviceName;
    std::optional<std::string> deviceDirectory;
    std::optional<std::int64_t> declaredPhotoCount;
    std::optional<std::int64_t> declaredTotalBytes;

    bool operator==(const SharedFolderEntry&) const = default;

    // A folder of the user's other device (device path or ID present, even empty).
    bool isFromDevice() const { return devicePath.has_value() || deviceID.has_value(); }
    // Zones are told apart by owner and name: anyone may make a zone of any name.
    cloud::ZoneID zoneID() const { return cloud::ZoneID(zoneName, ownerName); }
    bool isInZone(const cloud::ZoneID& zone) const { return zoneName == zone.zoneName && ownerName == zone.ownerName; }
    // Root of its kind, then the device directory when set, then directoryName.
    std::filesystem::path localDirectory(const SharedFolderRoots& roots) const;
    std::optional<std::filesystem::path> deviceDirectoryURL(const SharedFolderRoots& roots) const;
    std::int64_t downloadedPhotoCount() const;
    std::string treeKey() const;
    std::string deviceKey() const;
    bool isTreeRoot() const;
};

}  // namespace vt
