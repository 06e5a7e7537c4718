// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include "VTLibraryKit/SyncState/VTDevicePath.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace fs = std::filesystem;

// Empty parts are skipped because appending an empty path would leave a trailing separator. With
// deviceDirectory "Mac" and directoryName "Trips/Rome", a device folder ends at "Mac/Trips/Rome"
// below the devices root.
fs::path SharedFolderEntry::localDirectory(const SharedFolderRoots& roots) const {
    fs::path out = roots.localRoot(isFromDevice());
    if (deviceDirectory && !deviceDirectory->empty()) out /= *deviceDirectory;
    if (!directoryName.empty()) out /= directoryName;
    return out;
}

std::optional<fs::path> SharedFolderEntry::deviceDirectoryURL(const SharedFolderRoots& roots) const {
    // An empty directory gives no value, so the devices root itself is not returned as one
    // device's directory.
    if (!isFromDevice() || !deviceDirectory || deviceDirectory->empty()) return std::nullopt;
    return roots.devices() / *deviceDirectory;
}

std::int64_t SharedFolderEntry::downloadedPhotoCount() const {
    std::int64_t count = 0;
    for (const auto& [key, asset] : assets)
        if (asset.proxyDownloaded) ++count;
    return count;
}

std::string SharedFolderEntry::treeKey() const {
    // A device path that doesn't parse falls through to the device ID, then to the zone name.
    if (devicePath)
        if (auto parsed = VTDevicePath::parse(*devicePath)) return "mistgarden:" + parsed->rootID.string();
    if (deviceID) return "device:" + *deviceID;
    return zoneName;
}

std::string SharedFolderEntry::deviceKey() const {
    // The ID comes first here and without a prefix, the reverse of treeKey(), so the two keys
    // aren't interchangeable.
    if (deviceID) return *deviceID;
    if (devicePath)
        if (auto parsed = VTDevicePath::parse(*devicePath)) return "mistgarden:" + parsed->rootID.string();
    return zoneName;
}

bool SharedFolderEntry::isTreeRoot() const {
    // A device path, once present, decides alone; if it doesn't parse, the answer is false without
    // trying the zone.
    if (devicePath) {
        auto parsed = VTDevicePath::parse(*devicePath);
        return parsed && parsed->isRoot();
    }
    auto zoneFolder = VTSchema::folderIDFromSharedZoneName(zoneName);
    return zoneFolder && *zoneFolder == folderID;
}

}  // namespace vt
