// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Cache/FavoritePreviews/FavoriteFolderScan.h"
#include "Cache/FavoritePreviews/FavoritePreview.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class FavoritePreviewFiles;
class MultiResolutionCache;

// Previews of the sidebar's favourite folders (and of folders library sync enrols, and of the
// folders of images whose thumbnails were invalidated): a 256 x 256 mosaic of each folder's
// newest photos, drawn from their 256 px cache levels as their sidecars develop them, with
// the number of photos in the folder tree and their size. Every result is persisted, so that
// the next launch shows previews before any folder is scanned. A mosaic follows its photos'
// develop changes ("CacheInvalidated" for one of them, or a changed develop state) even when
// no date in the folder moved.
//
// Folders are keyed by their standardized path. `previews` and the lookups belong to the main
// thread; scans, level reads and composition run on the store's serial queue.
class FavoriteThumbnailStore : public std::enable_shared_from_this<FavoriteThumbnailStore> {
public:
    using PreviewMap = std::map<std::filesystem::path, FavoritePreview>;

    // Where the mosaic's tiles come from: each photo's 256 px level under its current develop
    // state.
    struct LevelSource {
        // Watches the photo's sidecars, so that a develop change invalidates its levels.
        std::function<void(const std::filesystem::path&)> startSidecarMonitoring;
        // Names the photo's current develop state; it changes when the develop settings do.
        std::function<std::string(const std::filesystem::path&)> developStateKey;
        // The photo's 256 px level, generated in the prefetch lane when missing (joining a
        // generation already under way). Answers exactly once, on any thread; nothing when
        // the photo cannot be shown.
        std::function<void(const std::filesystem::path&, PictureCallback)> requestTinyLevel;
    };

    struct Environment {
        // Where the index and mosaic files live.
        std::filesystem::path directory;
        LevelSource levels;
        // True for a path on a volume whose disk is not mounted now.
        std::function<bool(const std::filesystem::path&)> isOnUnmountedVolume;
        // Observed for "CacheInvalidated" and "FileCopiedToFolder"; "VTFolderPreviewDidPersist"
        // is posted on it. Must outlive the store.
        platform::NotificationCenter* notifications = nullptr;
    };

    // Application Support/Plumbrook/FavoritePreviews, the shared thumbnail cache, the mount
    // table and the default notification centre.
    static Environment defaultEnvironment();
    static LevelSource levelSource(MultiResolutionCache& cache);
    static std::filesystem::path defaultDirectory();

    // Created on first use; lives until the process ends.
    static FavoriteThumbnailStore& shared();
    // A store of its own (tests): observes its environment's notification centre until it goes.
    static std::shared_ptr<FavoriteThumbnailStore> create(Environment environment);
    ~FavoriteThumbnailStore();
    FavoriteThumbnailStore(const FavoriteThumbnailStore&) = delete;
    FavoriteThumbnailStore& operator=(const FavoriteThumbnailStore&) = delete;

    // The browser's image and package tests, installed at launch (until then the cache's own
    // fallback applies). Any thread.
    void setFileTests(FavoriteFileTests tests);
    // Whether setFileTests was called, rather than the fallback being in use.
    bool hasInstalledFileTests() const;
    // Whether a window of this process shows the previews (so by default). A process without
    // one keeps an unchanged folder's persisted mosaic on disk rather than decoding it.
    void setPreviewsShown(bool shown) { previewsShown_ = shown; }

    // ---- Main thread

    platform::Published<PreviewMap>& previews() { return previews_; }
    std::optional<platform::Picture> image(const std::filesystem::path& folder) const;
    std::optional<std::int64_t> photoCount(const std::filesystem::path& folder) const;
    std::optional<std::int64_t> totalBytes(const std::filesystem::path& folder) const;

    // ---- Any thread

    // Brings the folder's preview up to date on the store's queue; dropped while the folder's
    // mosaic is being composed. Without `force`, a folder scanned or confirmed less than 8 s
    // ago is left alone, and one whose date and whose shown photos' develop states are
    // unchanged is only confirmed.
    void refresh(const std::filesystem::path& folder, bool force);
    void refreshAll(const std::vector<std::filesystem::path>& folders, bool force);
    // Forgets the folder in memory and in `previews`; its files stay on disk.
    void remove(const std::filesystem::path& folder);
    // Adds the persisted previews of the folders that `previews` has no value for yet.
    void restorePersisted(const std::vector<std::filesystem::path>& folders);
    // Whether every refresh asked for so far has ended, its preview written and announced.
    // Waits for the store's queue: never call it from there.
    bool isSettled() const;

    // ---- The files, for services that only read them (library sync)

    // Directory plus the hashed base name of the path passed in (callers pass a normalised
    // key); the index adds ".json", the mosaic ".png".
    static std::filesystem::path previewFileURL(const std::filesystem::path& folder,
                                                const std::filesystem::path& directory = defaultDirectory());
    // The persisted photo count and total bytes (-1 when the index has no bytes); nothing
    // when the index cannot be read or has no count.
    static std::optional<std::pair<std::int64_t, std::int64_t>> loadPersistedIndex(
        const std::filesystem::path& folder, const std::filesystem::path& directory = defaultDirectory());

    // The folder key: the standardized path.
    static std::filesystem::path folderKey(const std::filesystem::path& url);

    // A non-forced refresh within this many seconds of the last scan or confirmation does nothing.
    static constexpr double kRescanInterval = 8.0;
    // Tiles are those of the newest photos.
    static constexpr std::size_t kMosaicPhotoLimit = 4;
    // A composition whose levels have not all been answered by then is finished with the
    // tiles it has, so that a lost answer cannot block the folder's previews for good.
    static constexpr double kCompositionTimeout = 600.0;

private:
    // What the store knows of a folder since its last scan.
    struct Entry {
        // The photos chosen for the mosaic, newest first (those whose tile failed included),
        // their dates, and the develop states their tiles were drawn with.
        std::vector<std::filesystem::path> sources;
        std::vector<Date> sourceDates;
        std::vector<std::string> sourceStates;
        std::optional<Date> folderDate;
        Date lastScan{};
        bool hasImage = false;
        std::int64_t photoCount = 0;
        std::int64_t totalBytes = 0;
        std::optional<platform::Picture> image;
        // Restored with its mosaic left in its file until something needs the picture.
        bool mosaicUnread = false;
        // The mosaic no longer shows its sources as they are (a develop change, or tiles that
        // never arrived): the next refresh composes it again, whatever the dates say.
        bool stale = false;
        // Read from the files an earlier process wrote, and not shown in `previews` yet.
        bool restored = false;
    };

    // A mosaic being composed: one slot per source, filled as the levels arrive.
    struct Composition {
        std::uint64_t id = 0;
        std::filesystem::path callerURL;
        std::vector<std::filesystem::path> urls;
        std::vector<Date> dates;
        std::vector<std::string> states;
        std::optional<Date> folderDate;
        std::int64_t photoCount = 0;
        std::int64_t totalBytes = 0;
        std::vector<std::optional<platform::Picture>> tiles;  // not "slots": Qt views include this header
        std::vector<bool> delivered;
        std::size_t outstanding = 0;
    };

    explicit FavoriteThumbnailStore(Environment environment);
    void observeNotifications();

    // On `queue_`.
    void runRefresh(const std::filesystem::path& key, bool force, const std::filesystem::path& callerURL);
    bool developStatesUnchanged(const Entry& entry) const;
    std::string developStateKey(const std::filesystem::path& photo) const;
    std::vector<std::string> developStateKeys(const std::vector<std::filesystem::path>& photos) const;
    void compose(const std::filesystem::path& key, Composition composition);
    void deliverSlot(const std::filesystem::path& key, std::uint64_t compositionID, std::size_t slot,
                     std::optional<platform::Picture> image);
    void finishComposition(const std::filesystem::path& key, std::uint64_t compositionID);
    void noteImageInvalidated(const std::filesystem::path& image);
    // With the entry the image was drawn from, whose sources are kept beside its mosaic.
    void publish(const std::filesystem::path& key, const std::optional<platform::Picture>& image,
                 std::int64_t photoCount, std::int64_t totalBytes, const Entry* drawnFrom = nullptr);
    // What an earlier process persisted of the folder's mosaic, when its sources were kept.
    std::optional<Entry> persistedEntry(const std::filesystem::path& key) const;
    // Shows a restored entry found unchanged: its files are on disk as they are.
    void showRestored(const std::filesystem::path& key, Entry& entry);
    // Reads a restored entry's mosaic from its file if it was left there; false when the
    // entry has no picture after all (the file became unreadable).
    bool readMosaic(const std::filesystem::path& key, Entry& entry) const;
    FavoriteFileTests fileTests() const;

    const Environment environment_;
    const std::shared_ptr<FavoritePreviewFiles> files_;
    // "com.plumbrook.favoriteThumbs": every refresh, slot delivery and composition.
    const platform::QueuePtr queue_;

    platform::Published<PreviewMap> previews_;
    std::atomic<bool> previewsShown_{true};

    // On queue_ only.
    std::map<std::filesystem::path, Entry> entries_;
    std::map<std::filesystem::path, Composition> inFlight_;
    // Folders whose sources' levels were invalidated while their mosaic was being composed:
    // the mosaic may show the old develop state, so it is composed again.
    std::set<std::filesystem::path> recomposeAfterFinishing_;
    std::uint64_t nextCompositionID_ = 1;
    std::uint64_t nextPublication_ = 1;
    // Publications handed to another thread whose files are not written yet.
    const std::shared_ptr<std::atomic<int>> unwrittenPublications_ = std::make_shared<std::atomic<int>>(0);

    mutable std::mutex fileTestsLock_;
    FavoriteFileTests fileTests_;
    bool fileTestsInstalled_ = false;

    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
