// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"

#include "Cache/FavoritePreviews/FavoritePreviewFiles.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Utils/Security/VTSecurityScope.h"

namespace vt {

namespace fs = std::filesystem;
using platform::DispatchQueue;
using platform::QoS;

// ---- Creation

FavoriteThumbnailStore::Environment FavoriteThumbnailStore::defaultEnvironment() {
    Environment environment;
    environment.directory = defaultDirectory();
    environment.levels = levelSource(MultiResolutionCache::shared());
    // A path with no volume root counts as mounted. runRefresh asks this when a scan finds no
    // photos, so that a disk that is away is not recorded as a folder that became empty.
    environment.isOnUnmountedVolume = [](const fs::path& path) {
        const auto root = volumeRootPath(path);
        return root && !isVolumeRoot(*root);
    };
    environment.notifications = &platform::NotificationCenter::defaultCenter();
    return environment;
}

FavoriteThumbnailStore::LevelSource FavoriteThumbnailStore::levelSource(MultiResolutionCache& cache) {
    LevelSource source;
    // The three functions hold the cache by reference, so it must outlive every copy of the
    // source.
    source.startSidecarMonitoring = [&cache](const fs::path& photo) { cache.startSidecarMonitoring(photo, FileMonitor::Holder::other); };
    source.developStateKey = [&cache](const fs::path& photo) { return cache.xmpTransform(photo).cacheKeySuffix(); };
    source.requestTinyLevel = [&cache](const fs::path& photo, PictureCallback callback) {
        cache.generateCache(photo, Resolution::tiny, 0, Lane::prefetch, 0,
                            cache.levelImageFromResult(std::move(callback)));
    };
    return source;
}

fs::path FavoriteThumbnailStore::defaultDirectory() { return platform::Paths::appSupportFolder() / "FavoritePreviews"; }

FavoriteThumbnailStore& FavoriteThumbnailStore::shared() {
    // The static is initialised once even when several threads ask first, and the wrapper skips
    // its destruction at exit, so work still queued then can find the store.
    static platform::detail::NoDestructor<std::shared_ptr<FavoriteThumbnailStore>> instance(
        create(defaultEnvironment()));
    return **instance;
}

std::shared_ptr<FavoriteThumbnailStore> FavoriteThumbnailStore::create(Environment environment) {
    std::shared_ptr<FavoriteThumbnailStore> store(new FavoriteThumbnailStore(std::move(environment)));
    // Registered here and not in the constructor: weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object, and the observers would then never reach the store.
    store->observeNotifications();
    return store;
}

// A null notification centre falls back to the default one both here and in observeNotifications,
// so the files object and the observers use the same centre.
FavoriteThumbnailStore::FavoriteThumbnailStore(Environment environment)
    : environment_(std::move(environment)),
      files_(std::make_shared<FavoritePreviewFiles>(
          environment_.directory, environment_.notifications ? *environment_.notifications
                                                             : platform::NotificationCenter::defaultCenter())),
      queue_(DispatchQueue::serial("com.plumbrook.favoriteThumbs", QoS::utility)),
      fileTests_(FavoriteFileTests::fallback()) {}

FavoriteThumbnailStore::~FavoriteThumbnailStore() = default;

void FavoriteThumbnailStore::observeNotifications() {
    auto& center = environment_.notifications ? *environment_.notifications
                                              : platform::NotificationCenter::defaultCenter();
    // The observers hold the store weakly, so a registration does not keep it alive; a
    // notification that arrives after it has gone does nothing.
    const std::weak_ptr<FavoriteThumbnailStore> weak = weak_from_this();
    // A URL in the user info is its path text; anything else names no file.
    const auto urlIn = [](const platform::Notification& note, const char* key) -> std::optional<fs::path> {
        const Value* value = note.userInfo.count(key) ? &note.userInfo.at(key) : nullptr;
        const std::string* text = value ? value->asString() : nullptr;
        if (!text || text->empty()) return std::nullopt;
        return fs::path(*text);
    };
    observations_.emplace_back(center, center.addObserver("CacheInvalidated", DispatchQueue::main(),
                                                          [weak, urlIn](const platform::Notification& note) {
                                                              const auto image = urlIn(note, "imageURL");
                                                              auto self = weak.lock();
                                                              if (image && self) self->noteImageInvalidated(*image);
                                                          }));
    observations_.emplace_back(center, center.addObserver("FileCopiedToFolder", DispatchQueue::main(),
                                                          [weak, urlIn](const platform::Notification& note) {
                                                              const auto folder = urlIn(note, "folderURL");
                                                              auto self = weak.lock();
                                                              if (folder && self) self->refresh(*folder, true);
                                                          }));
}

void FavoriteThumbnailStore::setFileTests(FavoriteFileTests tests) {
    std::lock_guard guard(fileTestsLock_);
    fileTests_ = std::move(tests);
    fileTestsInstalled_ = true;
}

bool FavoriteThumbnailStore::hasInstalledFileTests() const {
    std::lock_guard guard(fileTestsLock_);
    return fileTestsInstalled_;
}

FavoriteFileTests FavoriteThumbnailStore::fileTests() const {
    std::lock_guard guard(fileTestsLock_);
    // Returned as a copy, so a scan on the store's queue works with one consistent set of tests
    // and does not hold the lock while setFileTests waits.
    return fileTests_;
}

fs::path FavoriteThumbnailStore::folderKey(const fs::path& url) { return platform::standardizedPath(url); }

// ---- Main-thread lookups

std::optional<platform::Picture> FavoriteThumbnailStore::image(const fs::path& folder) const {
    const auto found = previews_->find(folderKey(folder));
    if (found == previews_->end()) return std::nullopt;
    // Nothing here can also mean a known folder without a mosaic, for example one with no photos;
    // photoCount tells that from a folder with no preview yet.
    return found->second.image;
}

std::optional<std::int64_t> FavoriteThumbnailStore::photoCount(const fs::path& folder) const {
    const auto found = previews_->find(folderKey(folder));
    if (found == previews_->end()) return std::nullopt;
    return found->second.photoCount;
}

std::optional<std::int64_t> FavoriteThumbnailStore::totalBytes(const fs::path& folder) const {
    const auto found = previews_->find(folderKey(folder));
    if (found == previews_->end()) return std::nullopt;
    return found->second.totalBytes;
}

// ---- Requests

void FavoriteThumbnailStore::refresh(const fs::path& folder, bool force) {
    // The key identifies the folder in the maps, while the caller's own spelling travels along
    // because runRefresh reads the date and scans through it.
    queue_->async([weak = weak_from_this(), key = folderKey(folder), force, folder] {
        if (auto self = weak.lock()) self->runRefresh(key, force, folder);
    });
}

void FavoriteThumbnailStore::refreshAll(const std::vector<fs::path>& folders, bool force) {
    for (const auto& folder : folders) refresh(folder, force);
}

void FavoriteThumbnailStore::remove(const fs::path& folder) {
    queue_->async([weak = weak_from_this(), key = folderKey(folder)] {
        auto self = weak.lock();
        if (!self) return;
        self->entries_.erase(key);
        // Handed over from the queue and not from the caller, so the erase comes after the
        // previews that earlier refreshes have already passed to the main thread.
        platform::onMain([weak, key] {
            if (auto store = weak.lock()) store->previews_.modify([&](PreviewMap& map) { map.erase(key); });
        });
    });
}

void FavoriteThumbnailStore::noteImageInvalidated(const fs::path& image) {
    const fs::path folder = image.parent_path();
    queue_->async([weak = weak_from_this(), key = folderKey(folder), photo = platform::standardizedPath(image)] {
        auto self = weak.lock();
        if (!self) return;
        const auto shows = [&photo](const std::vector<fs::path>& sources) {
            for (const auto& source : sources)
                if (platform::standardizedPath(source) == photo) return true;
            return false;
        };
        // The photo's levels were removed because its develop state or content changed: a
        // mosaic that shows it is out of date even though no date in the folder moved.
        if (const auto running = self->inFlight_.find(key); running != self->inFlight_.end()) {
            // runRefresh drops a request while the folder is being composed, including the one
            // made below. The key left here makes finishComposition mark the entry stale and ask
            // again.
            if (shows(running->second.urls)) self->recomposeAfterFinishing_.insert(key);
        } else if (const auto entry = self->entries_.find(key); entry != self->entries_.end()) {
            // Even a forced refresh keeps the old picture when sources, dates and develop states
            // all compare equal; stale makes that comparison fail, so the mosaic is drawn again.
            if (entry->second.hasImage && shows(entry->second.sources)) entry->second.stale = true;
        }
    });
    // Queued after the block above on the same serial queue, so the stale mark or the recompose
    // note is in place before this refresh runs.
    refresh(folder, true);
}

// ---- Publishing and persistence

void FavoriteThumbnailStore::publish(const fs::path& key, const std::optional<platform::Picture>& image,
                                     std::int64_t photoCount, std::int64_t totalBytes, const Entry* drawnFrom) {
    // The writes go to a concurrent queue, where publications 7 and 8 of one folder may start in
    // either order; the number tells persist which was made later.
    const std::uint64_t sequence = nextPublication_++;
    std::optional<FavoriteMosaicSources> sources;
    // Sources go along only with a mosaic that shows them as they are. If 3 of 4 tiles arrived
    // before the timeout, the picture is still published, but the entry is stale and its sources
    // are withheld, since persistedEntry would take them as proof of an up-to-date mosaic.
    if (image && drawnFrom && drawnFrom->hasImage && !drawnFrom->stale)
        sources = FavoriteMosaicSources{drawnFrom->sources, drawnFrom->sourceDates, drawnFrom->sourceStates,
                                        drawnFrom->folderDate};
    // The lookups get the new value without waiting for the disk; the files are written separately
    // below.
    platform::onMain([weak = weak_from_this(), key, preview = FavoritePreview{image, photoCount, totalBytes}] {
        if (auto self = weak.lock()) self->previews_.modify([&](PreviewMap& map) { map[key] = preview; });
    });
    // Raised before the write is handed over, so isSettled cannot see zero in between. The write
    // holds the counter and the files object by shared pointer, so it completes even if the store
    // goes first.
    ++*unwrittenPublications_;
    DispatchQueue::global(QoS::utility)->async(
        [files = files_, unwritten = unwrittenPublications_, key, sequence, image, photoCount, totalBytes, sources] {
            files->persist(key, sequence, image, photoCount, totalBytes, sources);
            --*unwritten;
        });
}

std::optional<FavoriteThumbnailStore::Entry> FavoriteThumbnailStore::persistedEntry(const fs::path& key) const {
    // Without the saved sources there is nothing to compare the folder with, so the other files
    // are not looked at and the folder is treated as new.
    auto sources = FavoritePreviewFiles::readSources(files_->directory(), key);
    if (!sources) return std::nullopt;
    const auto index = FavoritePreviewFiles::readIndex(files_->directory(), key);
    // Comparing the sources tells an unchanged folder: the picture is decoded only to be shown.
    std::error_code missing;
    if (!index || !fs::is_regular_file(FavoritePreviewFiles::mosaicURL(files_->directory(), key), missing))
        return std::nullopt;
    Entry entry;
    entry.sources = std::move(sources->photos);
    entry.sourceDates = std::move(sources->dates);
    entry.sourceStates = std::move(sources->states);
    entry.folderDate = sources->folderDate;
    // hasImage is true while image is still empty; mosaicUnread marks that state, and code that
    // needs the picture must go through readMosaic first.
    entry.hasImage = true;
    entry.mosaicUnread = true;
    entry.photoCount = index->photoCount;
    // A missing total becomes 0. When a scan then finds, say, 48000000 bytes, runRefresh sees
    // changed counts and publishes the index again.
    entry.totalBytes = index->totalBytes.value_or(0);
    entry.restored = true;
    return entry;
}

bool FavoriteThumbnailStore::readMosaic(const fs::path& key, Entry& entry) const {
    if (entry.mosaicUnread) {
        // Cleared before the attempt, so the file is read at most once per entry; after a failure
        // image stays empty and later calls return false without touching the disk.
        entry.mosaicUnread = false;
        entry.image = FavoritePreviewFiles::readMosaic(files_->directory(), key);
    }
    return entry.image.has_value();
}

void FavoriteThumbnailStore::showRestored(const fs::path& key, Entry& entry) {
    // The entry must be the one stored in entries_, since its flags change here. With previews
    // hidden, restored stays set, so a refresh after they are turned on can still show the mosaic.
    if (!entry.restored || !previewsShown_) return;
    entry.restored = false;
    if (!readMosaic(key, entry)) {
        // Its file no longer decodes: drawn again from the photos.
        entry.stale = true;
        // This only queues the refresh, so it runs after the current one has returned; the stale
        // mark set above takes it past the unchanged checks to a new composition.
        refresh(key, true);
        return;
    }
    platform::onMain([weak = weak_from_this(), key, preview = FavoritePreview{entry.image, entry.photoCount, entry.totalBytes}] {
        if (auto self = weak.lock()) self->previews_.modify([&](PreviewMap& map) { map[key] = preview; });
    });
}

bool FavoriteThumbnailStore::isSettled() const {
    bool composing = false;
    // Going through the queue reads inFlight_ where it belongs and first lets the refreshes queued
    // earlier run; those still waiting for levels remain in the map.
    queue_->sync([&] { composing = !inFlight_.empty(); });
    // A composition that finished published before leaving the queue: its count is up already.
    return !composing && unwrittenPublications_->load() == 0;
}

void FavoriteThumbnailStore::restorePersisted(const std::vector<fs::path>& folders) {
    // Runs beside the store's queue, so saved previews need not wait for scans. It therefore reads
    // only files and must not touch entries_ or inFlight_.
    DispatchQueue::global(QoS::userInitiated)->async([weak = weak_from_this(), files = files_, folders] {
        PreviewMap collected;
        for (const auto& folder : folders) {
            const fs::path key = folderKey(folder);
            const auto index = FavoritePreviewFiles::readIndex(files->directory(), key);
            if (!index) continue;
            // A mosaic that cannot be read still leaves the counts to show, with no picture.
            collected[key] = FavoritePreview{FavoritePreviewFiles::readMosaic(files->directory(), key), index->photoCount, index->totalBytes.value_or(0)};
        }
        if (collected.empty()) return;
        platform::onMain([weak, collected = std::move(collected)] {
            auto self = weak.lock();
            if (!self) return;
            // A preview that a refresh has published already is newer than any file.
            bool added = false;
            // Checked first so that previews_ is modified only when at least one folder is new to
            // it.
            for (const auto& [key, preview] : collected)
                if (!self->previews_->count(key)) added = true;
            if (!added) return;
            self->previews_.modify([&](PreviewMap& map) {
                // emplace leaves an existing key alone: with A published meanwhile and A and B
                // collected, only B is added.
                for (const auto& [key, preview] : collected) map.emplace(key, preview);
            });
        });
    });
}

fs::path FavoriteThumbnailStore::previewFileURL(const fs::path& folder, const fs::path& directory) {
    return FavoritePreviewFiles::baseURL(directory, folder);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FavoriteThumbnailStore::loadPersistedIndex(
    const fs::path& folder, const fs::path& directory) {
    // The folder is standardized here, whereas previewFileURL uses its path as given.
    const auto index = FavoritePreviewFiles::readIndex(directory, folderKey(folder));
    if (!index) return std::nullopt;
    // This keeps a missing total apart from a real 0: an index with count 5 and no bytes gives 5
    // and -1, where restorePersisted would show 5 photos and 0 bytes.
    return std::make_pair(index->photoCount, index->totalBytes.value_or(-1));
}

}  // namespace vt
