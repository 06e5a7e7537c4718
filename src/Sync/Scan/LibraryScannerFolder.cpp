// SPDX-License-Identifier: GPL-3.0-or-later
// The folder row of a scanned root and the sidecar state of its images.
#include "Sync/Scan/LibraryScanner.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Scan/FileFacts.h"
#include "Sync/Scan/FolderIdentity.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Scan/ScanVolume.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// What a folder row shows when its volume has no name of its own: the file system's root.
constexpr const char* fallbackRootName = "/";

}  // namespace

// An existing row changes only in macPath: its folderID, names and zone stay as stored, even when
// the volume's name has changed since.
Result<LibraryScanner::FolderRow, ScanError> LibraryScanner::folderRow(const fs::path& root, const std::string& path,
                                                                       const std::optional<FolderRow>& existing) {
    if (existing) {
        FolderRow row = *existing;
        row.macPath = path;
        return row;
    }
    // Only a folder without a row gets this far, so a known folder never fails here on a store
    // read.
    auto device = store().deviceUUID();
    if (!device) return ScanError::store(device.error());
    return newFolderRow(root, path, *device);
}

// The name and the display path both start from the volume. For a volume "Photos" and a root two
// levels below it, 2024/Trip, rootName is "Photos" and displayPath "Photos/2024/Trip".
LibraryScanner::FolderRow LibraryScanner::newFolderRow(const fs::path& root, const std::string& path,
                                                       const UUID& deviceUUID) {
    const ScanVolume volume = ScanVolume::of(path);
    FolderRow row;
    if (volume.name && !volume.name->empty()) {
        row.rootName = *volume.name;
    } else if (const std::string last = volume.root ? platform::lastPathComponent(*volume.root) : std::string();
               !last.empty() && last != "/") {
        row.rootName = last;
    } else {
        row.rootName = fallbackRootName;
    }
    if (volume.root) {
        const auto below = ScanPaths::relativePathUnderRoot(root, *volume.root);
        // The fallback name is itself the slash, so adding another would double it: "/" and
        // "home/a" give "/home/a", while a label "System" gives "System/home/a".
        const std::string separator = row.rootName == fallbackRootName ? "" : "/";
        // When the scanned folder is the volume's root there is no path below it, and the name
        // stands alone.
        row.displayPath = below && !below->empty() ? row.rootName + separator + *below : row.rootName;
    } else {
        row.displayPath = platform::lastPathComponent(root);
    }
    // The ID takes only the device UUID and the path as input; the volume's name plays no part in
    // it.
    row.folderID = folderIDForMacPath(deviceUUID, path);
    row.macPath = path;
    row.zoneName = VTSchema::libraryZoneName;
    return row;
}

// The listing lives for this one call; a pass over many images uses the overload below with one
// shared listing.
std::optional<fs::path> LibraryScanner::xmpSidecarURL(const fs::path& image) {
    XMPSidecarManager::HeldListing held;
    return xmpSidecarURL(image, held);
}

std::optional<fs::path> LibraryScanner::xmpSidecarURL(const fs::path& image, XMPSidecarManager::HeldListing& held) {
    auto found = sidecarManager_->sidecarURL(image, held);
    // The extension is compared in lower case, so "A.XMP" counts as well.
    if (!found || platform::lowercaseExtension(*found) != "xmp") return std::nullopt;
    return found;
}

// A result of nothing reaches applySidecarState as an empty digest, the same as for an image
// without a sidecar.
std::optional<SidecarState> LibraryScanner::sidecarState(const fs::path& sidecar) {
    const auto facts = fileSizeAndModificationDate(sidecar);
    if (!facts) return std::nullopt;
    const std::string key = sidecar.string();
    if (auto cached = digestCache_.lookup(key, facts->modifiedAt)) return cached;

    // Read outside the cache's lock; a sidecar rewritten meanwhile is cached under the
    // earlier date, so the next scan reads it again.
    const auto document = VTXMPDocument::load(sidecar);
    if (!document) return std::nullopt;
    SidecarState state{document->digest(), document->modifyDate(), document->assetID()};
    digestCache_.insert(key, facts->modifiedAt, state);
    return state;
}

}  // namespace vt
