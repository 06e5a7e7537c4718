// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Downstream/XMPSyncIncoming.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class SyncStore;

// Finds this computer's copy of the photo a received document belongs to, in this order:
// the file of the photo's own row; the file at the sender's root and relative path; the
// first file of a row with the photo's content fingerprint. Every store access hops onto the
// store's queue; a store error counts as no row.
//
// The sender's path is another computer's word, so it is used only when it is plainly a
// path below a root (no absolute relative path, no "." or ".." segment) and it names a file
// whose content fingerprint is the record's. A row found by fingerprint is used only while
// its file still has that fingerprint.
//
// Whatever the way, the file must lie in a folder of the document's zone (symbolic links
// resolved): anyone who can write to a shared folder's zone can name any asset ID, path or
// fingerprint, and must reach no photo outside that folder. A candidate outside is logged
// and passed over.
class LocalPhotoLocator {
public:
    using AssetRow = VTSyncStoreLite::AssetRow;

    struct Found {
        std::filesystem::path imageURL;
        std::optional<AssetRow> row;
    };

    explicit LocalPhotoLocator(SyncStore& store) : store_(store) {}

    // The folders, symbolic links resolved, that documents of the zone may land in: the
    // folders enrolled with that shared-folder zone; for any other zone (the library's,
    // written only by the user's own computers) every enrolled folder. None when the store
    // cannot be read.
    std::vector<std::filesystem::path> zoneFolders(const std::string& zoneName) const;
    std::optional<Found> locate(const XMPSyncIncoming& incoming,
                                const std::vector<std::filesystem::path>& zoneFolders) const;
    // The row of the file: its parent folder (standardized, symbolic links resolved) as the
    // root path and its name as the relative path.
    std::optional<AssetRow> rowAtPath(const std::filesystem::path& file) const;

    // The sender's path: an absolute root and a relative path below it, neither with "." or
    // ".." segments. Nothing when either is not of that form.
    static std::optional<std::filesystem::path> senderPath(std::string_view macRootPath, std::string_view relativePath);

private:
    static bool isInsideZone(const std::filesystem::path& file, const std::vector<std::filesystem::path>& zoneFolders);
    static bool hasFingerprint(const std::filesystem::path& file, const std::string& fingerprint);

    SyncStore& store_;
};

}  // namespace vt
