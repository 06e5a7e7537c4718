// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Metadata/OfflineShadow/OfflineShadowIndex.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt::platform { class DispatchQueue; }

namespace vt {

// What the shadow asks about volumes. The system answers come from the mount table and the
// volume rule; tests give folders of their own that stand for mounted volumes.
struct OfflineShadowVolumes {
    using URL = std::filesystem::path;
    // The root of the volume a path lies on, mounted or not; nothing on the start-up disk.
    std::function<std::optional<std::string>(const URL&)> volumeRootPath;
    // True when the path is a mount point now.
    std::function<bool(const std::string&)> isVolumeRoot;
    // The file system's UUID of the volume mounted there, when it has one.
    std::function<std::optional<std::string>(const std::string& mountPoint)> volumeUUID;
    // For volumes without UUID: text that tells apart two file systems with one name (type
    // and capacity), or nothing.
    std::function<std::optional<std::string>(const std::string& mountPoint)> volumeFingerprint;

    static OfflineShadowVolumes system();
};

// Services of components above the metadata layer, installed by the launch wiring. Each one
// that is absent is skipped.
struct OfflineShadowHooks {
    using URL = std::filesystem::path;
    // Moves an image's cached thumbnails from the old path's key to the new one.
    std::function<void(const URL& from, const URL& to)> rekeyThumbnails;
    // Suffixes of the image's cached variants, newest first.
    std::function<std::vector<std::string>(const URL& image)> cachedVariantSuffixes;
    // Valid cached levels of the image: long side in pixels to the level file.
    std::function<std::map<int, URL>(const URL& image)> validCachedLevels;
    // Records a lost offline edit in the image's edit history (on the history's queue).
    std::function<void(const URL& image, Date date, const RawDevelopClipboard::Payload& payload)> recordHistory;
    // Tells shared folders or library sync that the image's sidecar changed (main queue).
    std::function<void(const URL& image)> noteSidecarChangeForSync;
    // The folder model's image test for the background walk.
    std::function<bool(const URL& file)> isImageFile;
};

// Keeps, per external volume the user browses, an index of its folders and copies of its
// sidecars, so that its photos can be browsed and edited while it is unplugged; edits made
// meanwhile are written back when it returns. Entry points are safe on any thread; file work
// runs on the serial queue "com.vantrel.offline-shadow".
class OfflineDiskShadow : public std::enable_shared_from_this<OfflineDiskShadow> {
public:
    using URL = std::filesystem::path;
    using FileEntry = OfflineShadowFileEntry;
    using FolderEntry = OfflineShadowFolderEntry;
    using Index = OfflineShadowIndex;

    struct ScannedItem {
        bool isFolder = false;
        URL url;
    };
    struct ListedFile {
        URL url;
        Date modificationDate;
        bool hasSidecar = false;
    };
    struct Listing {
        std::vector<URL> subfolders;
        std::vector<ListedFile> files;
    };

    static constexpr const char* didLoadNotification = "OfflineDiskShadowDidLoad";
    static constexpr const char* didReconcileNotification = "OfflineDiskShadowDidReconcile";
    static constexpr double saveDelaySeconds = 2.0;
    static constexpr std::size_t createdDirectoriesLimit = 4096;
    static constexpr std::size_t servedMemoLimit = 20000;

    static OfflineDiskShadow& shared();
    // "OfflineDisks" in the program's Application Support folder.
    static URL defaultRoot();
    static std::shared_ptr<OfflineDiskShadow> create(URL root, OfflineShadowVolumes volumes);
    ~OfflineDiskShadow();

    void setHooks(OfflineShadowHooks hooks);
    // Whether every hook is set.
    bool hasEveryHook() const;
    // Told whenever the per-image answers given to the thumbnail cache go stale, so that a
    // memo kept above this layer follows the shadow's own: nothing means every image, a URL
    // that one image. Called under the shadow's lock; the observer must not call back into
    // the shadow. An empty function removes it.
    using ServedMemoObserver = std::function<void(const std::optional<URL>& image)>;
    void setServedMemoObserver(ServedMemoObserver observer);
    const URL& root() const { return root_; }

    // Persistence and volume events.
    void start();
    bool volumeDidDisappear(const std::string& mountPoint);
    std::optional<std::string> volumeDidReappear(const std::string& mountPoint);
    void noteFolderOpened(const URL& folder);
    std::string volumeKey(const URL& mountPoint) const;
    void scheduleSave();
    // Writes every changed index now, on the calling thread (termination).
    void flushPendingSaves();
    void ensureDirectory(const URL& directory);
    std::optional<FileEntry> findFileEntry(const std::string& key, const std::string& folderKey,
                                           const std::string& name) const;
    std::optional<Index> index(const std::string& key) const;

    // Listings.
    void recordListing(const URL& folder, const std::vector<ScannedItem>& items);
    void trackFolders(const std::vector<URL>& folders);
    void storeListing(const std::string& key, const std::string& mountPoint, const std::string& folderKey,
                      const std::vector<std::string>& subfolders, const std::vector<URL>& images);

    // Offline browsing and edits.
    bool isOffline(const URL& path) const;
    std::optional<std::string> offlineMountPoint(const URL& path) const;
    std::optional<std::string> volumeKeyForMountPoint(const std::string& mountPoint) const;
    std::optional<Listing> shadowListing(const URL& folder) const;
    std::optional<URL> bestCachedPreview(const URL& image) const;
    std::optional<FileEntry> sourceIdentity(const URL& image) const;
    std::optional<std::string> cacheSuffixOverride(const URL& image);
    // Empties the served-suffix memo (the develop-state memo of the cache overflowed).
    void forgetServedSuffixes();
    std::optional<URL> sidecarURLOverride(const URL& image, bool createDirectories);
    void sidecarWritten(const URL& image);
    std::string shadowSidecarName(const std::string& key, const std::string& folderKey, const URL& image) const;
    void scheduleReconcile(const std::string& mountPoint, std::function<void()> completion = {});

    // Waits until the work queued so far on the shadow's queue has run (tests, termination).
    void waitUntilIdle();

    OfflineDiskShadow(URL root, OfflineShadowVolumes volumes);

private:
    struct Place {
        std::string mountPoint;
        std::string key;
        std::string folderKey;
        std::string name;
    };
    struct Tally {
        int reconciled = 0;
        int conflicts = 0;
    };

    void load();
    void save();
    void markDirty(const std::string& key);
    URL sidecarFolder(const std::string& key, const std::string& folderKey) const;
    std::optional<Place> offlinePlace(const URL& image) const;
    std::optional<std::string> onlineVolumeRoot(const URL& path) const;
    void recordOfflineEdit(const URL& image);
    void updateFileEntry(const URL& image, const URL& sidecar);
    void addPendingOfflineEdit(const std::string& key, const std::string& relativePath);
    void noteSidecarChangeForSync(const URL& image);
    void reconcile(const std::string& mountPoint);
    bool reconcileEntry(const std::string& mountPoint, const std::string& key, const std::string& entry, Tally& tally);
    bool writeReconciledSidecar(const std::string& text, const URL& sidecar, const URL& image);
    void writeConflictCopy(const std::string& text, const URL& image, const std::string& sidecarName);
    void recordInHistory(const std::string& text, const URL& image);
    void refreshShadowSidecar(const std::string& key, const std::string& folderKey, const std::string& name,
                              const URL& image);
    void walkFolders(std::vector<URL> roots, std::int64_t generation);
    OfflineShadowHooks hooks() const;

    const URL root_;
    const OfflineShadowVolumes volumes_;
    std::shared_ptr<platform::DispatchQueue> io_;

    mutable std::mutex lock_;
    std::map<std::string, Index> indexes_;
    std::set<std::string> missing_;
    std::set<std::string> dirty_;
    std::set<std::string> createdDirectories_;
    std::map<std::string, std::optional<std::string>> servedSuffixes_;
    std::int64_t walkGeneration_ = 0;
    bool saveScheduled_ = false;
    OfflineShadowHooks hooks_;
    ServedMemoObserver servedMemoObserver_;
};

// The folder key of a path relative to a mount point: "" for the mount point itself, the
// rest after "mountPoint/" below it, nothing elsewhere.
std::optional<std::string> offlineShadowFolderKey(const std::string& path, const std::string& mountPoint);

}  // namespace vt
