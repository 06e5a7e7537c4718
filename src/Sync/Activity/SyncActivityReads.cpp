// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Activity/SyncActivityReads.h"

namespace vt::syncactivity {

using Pending = VTSyncStoreLite::Pending;

// Tests the bits in a fixed order, so the words come out the same way however the mask was built:
// record and proxy together give "metadata+preview". A mask of 0 gives an empty string.
std::string pendingParts(std::int64_t mask) {
    std::string parts;
    const auto add = [&](std::int64_t bit, const char* word) {
        if (!(mask & bit)) return;
        if (!parts.empty()) parts += "+";
        parts += word;
    };
    add(Pending::record, "metadata");
    add(Pending::thumb, "thumb");
    add(Pending::proxy, "preview");
    return parts;
}

// The folder totals gather in a local and reach `out` only once every folder has been read, so an
// error inside that loop leaves `out.counts` unset rather than half summed.
StoreResult<void> readOutbox(VTSyncStoreLite& store, SyncOutboxRead& out) {
    auto folders = store.allFolders();
    if (!folders) return folders.error();
    SyncSentCounts counts;
    for (const auto& folder : *folders) {
        auto rows = store.assetsInFolder(folder.folderID);
        if (!rows) return rows.error();
        counts.total += std::int64_t(rows->size());
        for (const auto& row : *rows)
            if (row.thumbUploadedForMtime) ++counts.sent;
    }
    out.counts = counts;

    auto rows = store.pendingAssets(kOutboxReadLimit);
    if (!rows) return rows.error();
    out.count = std::int64_t(rows->size());
    out.list.clear();
    out.list.reserve(rows->size());
    for (const auto& row : *rows)
        out.list.push_back({std::filesystem::path(row.relativePath).filename().string(), pendingParts(row.pendingMask)});
    if (!rows->empty()) {
        const auto& first = rows->front();
        // The head has its own place in the tab, so `remaining` leaves it out: 3 rows read give 2.
        out.head = SyncPendingHead{std::filesystem::path(first.rootPath) / first.relativePath, out.count - 1};
    }
    return {};
}

StoreResult<std::optional<SyncPhotoState>> lookUpPhotoState(VTSyncStoreLite& store, const std::string& directory,
                                                            const std::filesystem::path& photo) {
    auto folder = store.folderWithMacPath(directory);
    if (!folder) return folder.error();
    // A folder the store has no row for is a successful answer with nothing in it, kept apart from
    // a failed read.
    if (!*folder) return std::optional<SyncPhotoState>{};
    auto rows = store.assetsInFolder((*folder)->folderID);
    if (!rows) return rows.error();
    const std::string path = photo.string();
    const std::string name = photo.filename().string();
    for (const auto& row : *rows) {
        // Either match is enough: the full path, or a relative path equal to the bare file name,
        // which still finds a photo directly in the folder when its root is spelled differently.
        if ((std::filesystem::path(row.rootPath) / row.relativePath).string() != path && row.relativePath != name)
            continue;
        // A waiting sidecar counts as pending metadata here, although pendingParts has no word for
        // it.
        return std::optional<SyncPhotoState>(SyncPhotoState{
            true, (row.pendingMask & (Pending::record | Pending::xmp)) != 0,
            (row.pendingMask & (Pending::thumb | Pending::proxy)) != 0});
    }
    return std::optional<SyncPhotoState>{};
}

}  // namespace vt::syncactivity
