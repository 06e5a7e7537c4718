// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Store/LevelChangeLog.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Sync/Scan/ScanCancellation.h"
#include "Sync/Scan/ScanError.h"
#include "Sync/Scan/SidecarDigestCache.h"
#include "Sync/Scan/SidecarState.h"
#include "Sync/Store/ScanDelta.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt {

class SyncStore;

// Decides, for one enrolled folder, what changed on disk since the sync-state store last
// recorded it: new files, changed content or sidecars, files that arrived from another path,
// thumbnail tiers the preview cache gained, recorded files that are gone. It reads the disk
// and the store and writes neither; the caller writes the delta in one transaction. Which
// images gained tiers it learns from the cache's record of level changes, read on from where
// the folder's last scan stopped; only when the record cannot tell does it look at the cache
// folder of every image.
//
// The caller lists the folder: the scanner reads each given image's facts, the first bytes
// of files it must fingerprint, sidecars, and once the root's listing when no image lay
// below it. Scans run one at a time on the serial queue "com.vantrel.sync.scanner".
class LibraryScanner : public std::enable_shared_from_this<LibraryScanner> {
public:
    using SidecarState = vt::SidecarState;
    using ScanError = vt::ScanError;
    using Cancellation = ScanCancellation;
    using FolderRow = VTSyncStoreLite::FolderRow;
    using AssetRow = VTSyncStoreLite::AssetRow;
    using ScanResult = Result<ScanDelta, ScanError>;
    using Completion = std::function<void(ScanResult)>;

    static constexpr const char* queueLabel = "com.vantrel.sync.scanner";

    // What the scanner works with; unset members mean the process-wide services.
    struct Services {
        SyncStore* store = nullptr;
        // Tier bits of the levels the thumbnail cache holds valid for an image.
        std::function<std::int64_t(const std::filesystem::path&)> cachedTierMask;
        // That cache's record of the images whose levels changed. Unset, the shared cache's,
        // unless cachedTierMask is set: then no record, and every image's levels are looked at.
        const LevelChangeLog* levelChanges = nullptr;
        // Reads a file's head; fingerprintOfFile unless replaced.
        std::function<std::optional<std::string>(const std::filesystem::path&, std::int64_t)> fingerprintOfFile;
    };

    // The process-wide scanner over the shared store, created on first use.
    static const std::shared_ptr<LibraryScanner>& shared();
    LibraryScanner();
    explicit LibraryScanner(Services services);
    ~LibraryScanner();
    LibraryScanner(const LibraryScanner&) = delete;
    LibraryScanner& operator=(const LibraryScanner&) = delete;

    const platform::QueuePtr& queue() const { return queue_; }

    // Compares the images (their paths as the folder listing gave them) with the stored rows
    // of the root's folder. Without `recursive`, images and rows in subfolders take no part.
    // Fails when cancelled (checked before each image) or when a store read fails; a failed
    // scan gives nothing of the work done. Meant to run on queue().
    ScanResult scan(const std::filesystem::path& root, const std::vector<std::filesystem::path>& images,
                    bool recursive, const std::shared_ptr<Cancellation>& cancellation = nullptr);
    // The job a requester queues: scans if the scanner still exists and hands the outcome to
    // the completion (on the scanner's queue); does nothing once the scanner is gone.
    static void runScan(const std::weak_ptr<LibraryScanner>& scanner, const std::filesystem::path& root,
                        const std::vector<std::filesystem::path>& images, bool recursive,
                        const std::shared_ptr<Cancellation>& cancellation, const Completion& completion);
    // Queues runScan on queue().
    void submitScan(std::filesystem::path root, std::vector<std::filesystem::path> images, bool recursive,
                    std::shared_ptr<Cancellation> cancellation, Completion completion);

    // The folder row of a scan of `root`, whose resolved path is `path`: the existing row with
    // `macPath` brought up to date, or a new row in the library zone named after its volume.
    // A new row reads the installation's device UUID from the store.
    Result<FolderRow, ScanError> folderRow(const std::filesystem::path& root, const std::string& path,
                                           const std::optional<FolderRow>& existing);
    // The new row itself, for a given device UUID.
    static FolderRow newFolderRow(const std::filesystem::path& root, const std::string& path, const UUID& deviceUUID);

    // The image's xmp sidecar as the scanner's own sidecar manager finds it; any other kind
    // of sidecar counts as none.
    std::optional<std::filesystem::path> xmpSidecarURL(const std::filesystem::path& image);
    // The same with the folder's listing kept in `held` across the images of a pass.
    std::optional<std::filesystem::path> xmpSidecarURL(const std::filesystem::path& image,
                                                       XMPSidecarManager::HeldListing& held);
    // The sidecar's digest, date and asset ID, from the digest cache while its modification
    // date is unchanged; nothing when it cannot be read (and then nothing is cached).
    std::optional<SidecarState> sidecarState(const std::filesystem::path& sidecar);
    const SidecarDigestCache& digestCache() const { return digestCache_; }

    // Puts the sidecar state into the row: when its digest differs from the stored one the
    // row takes it and owes record, thumbnails and sidecar again. True when it changed.
    static bool applySidecarState(const std::optional<SidecarState>& state, AssetRow& row);

private:
    // The working values of one scan.
    struct Pass {
        std::filesystem::path root;
        std::string path;
        FolderRow folder;
        // Into the folder's rows, which outlive the pass.
        std::unordered_map<std::string_view, const AssetRow*> rowsByPath;
        std::unordered_set<UUID> claimed;
        // The folder's sidecar listing, read once for the pass's images.
        XMPSidecarManager::HeldListing sidecars;
        // The images whose cached levels changed since the folder's last scan; nothing when
        // that is not known, and then any may have.
        std::optional<LevelChangeLog::Changes> levelChanges;
    };
    struct Image {
        const std::filesystem::path& url;
        const std::string& rel;
        std::int64_t size;
        Date mtime;
    };
    using Classified = Result<std::optional<ScanEntry>, ScanError>;

    SyncStore& store() const;
    std::optional<std::string> fingerprint(const std::filesystem::path& url, std::int64_t size) const;

    Classified classify(const Image& image, Pass& pass);
    std::optional<ScanEntry> compareKnownRow(const Image& image, const AssetRow& stored,
                                             const std::optional<std::filesystem::path>& sidecar,
                                             const std::optional<SidecarState>& state, const Pass& pass);
    ScanEntry moved(const Image& image, const AssetRow& matched, const char* kind,
                    const std::optional<std::filesystem::path>& sidecar, const std::optional<SidecarState>& state,
                    Pass& pass);
    bool flagNewThumbnailTiers(const Image& image, AssetRow& row, const Pass& pass) const;
    const LevelChangeLog* levelChangeLog() const;
    // Reads the record of level changes on from the folder's last scan and puts where it
    // stopped into the delta.
    std::optional<LevelChangeLog::Changes> readLevelChanges(ScanDelta& delta);
    // Whether a matched row's file is still in its place (or its place cannot be inspected).
    static bool storedFileStillPresent(const AssetRow& row, const std::string& rel, const std::string& path);
    // The deletions among the rows and, when some were held back, why.
    static std::pair<std::vector<ScanDeletion>, std::optional<std::string>> deletions(
        const std::vector<AssetRow>& rows, const std::unordered_set<std::string>& seen,
        const std::unordered_set<UUID>& claimed, const std::filesystem::path& root);

    Services services_;
    platform::QueuePtr queue_;
    std::unique_ptr<XMPSidecarManager> sidecarManager_;
    SidecarDigestCache digestCache_;
};

}  // namespace vt
