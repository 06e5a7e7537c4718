// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalogue: every image below the favourites, grouped by file type, rebuilt in
// the background and cached between launches.
#include "Browser/Model/FolderManager.h"

#include "Browser/Items/CanonicalText.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Browser/Items/PathText.h"
#include "Browser/Model/CatalogStore.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Walks the favourites for images on the catalogue queue and publishes them on the main thread
// with one row per file type. A rebuild request raises the generation and queues the walk, which
// posts partial and final results to the main queue and then writes the cache. Restoring reads
// that cache instead of the disk and gives way to a catalogue already there. The walk polls an
// atomic copy of the generation to stop early, while publishing compares the main thread's own
// counter to drop late results.
Date now() { return platform::Clock::current().now(); }

double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string bucketOf(const fs::path& url) { return fileTypeDisplayName(pathExtension(url)); }

ImageFile catalogImage(const fs::path& url, Date modified) {
    return ImageFile(ImageFile::identity(url), url, UUID::random(), modified, false);
}

// By file name, in plain string order of the composed forms; equal names keep their order.
void sortByFileName(std::vector<ImageFile>& images) {
    std::vector<std::pair<std::string, ImageFile>> keyed;
    keyed.reserve(images.size());
    // The key is a finished temporary before emplace_back moves the image into the pair, so the
    // URL is still intact when it is read.
    for (auto& image : images) keyed.emplace_back(canonicallyComposed(image.url().filename().string()), std::move(image));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    images.clear();
    for (auto& pair : keyed) images.push_back(std::move(pair.second));
}

// A type missing from `selected` starts unselected, and a type without a count gets no row even if
// it was selected. Every call makes new row identifiers, so selections carry over by name.
std::vector<FileTypeFilter> catalogRows(const std::map<std::string, std::int64_t>& counts,
                                        const std::map<std::string, bool>& selected) {
    std::vector<FileTypeFilter> rows;
    for (const auto& [name, count] : counts) {
        const auto noted = selected.find(name);
        rows.push_back(FileTypeFilter{UUID::random(), name, count, noted != selected.end() && noted->second, std::nullopt});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const FileTypeFilter& a, const FileTypeFilter& b) {
        return canonicallyComposed(a.name) < canonicallyComposed(b.name);
    });
    return rows;
}

// The modification time of a file as the catalogue keeps it, the link's own for a link.
std::optional<Date> modificationDate(const struct stat& info) {
    // Holds a value on every call, which is why callers dereference it unchecked. 5 s and
    // 250,000,000 ns become 5.25 s after the epoch, cut to the resolution of Date.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

}  // namespace

// Lengths are in bytes: "/a" and "/b|c" give "2:/a|4:/b|c", while a single path "/a|/b" gives
// "5:/a|/b". The order of the roots counts, so the same favourites rearranged have a different
// key.
std::string FolderManager::catalogRootsKey(const std::vector<URL>& roots) {
    std::string key;
    for (const auto& root : roots) {
        const std::string path = root.string();
        if (!key.empty()) key += '|';
        key += std::to_string(path.size());
        key += ':';
        key += path;
    }
    return key;
}

bool FolderManager::isCatalogFilterActive() const {
    const auto& rows = catalogTypes_.get();
    return std::any_of(rows.begin(), rows.end(), [](const FileTypeFilter& row) { return row.isSelected; });
}

void FolderManager::clearCatalogFilter() {
    // Assigning the rows would start a filter pass even if nothing changed, so this returns before
    // touching them.
    if (!isCatalogFilterActive()) return;
    auto rows = catalogTypes_.get();
    for (auto& row : rows) row.isSelected = false;
    catalogTypes_.set(std::move(rows));  // applies the filters again
}

void FolderManager::restoreCatalog() {
    // The key is made here because the favourites belong to the main thread; the queued block gets
    // its own copy.
    const std::string key = catalogRootsKey(mappedFolderURLs());
    std::weak_ptr<FolderManager> weak = weak_from_this();
    catalogQueue_->async([weak, key] {
        if (!weak.lock()) return;
        auto entries = CatalogStore::shared().load(key);
        if (!entries || entries->empty()) return;
        std::vector<ImageFile> images;
        std::map<std::string, std::int64_t> counts;
        images.reserve(entries->size());
        for (const auto& entry : *entries) {
            images.push_back(catalogImage(entry.path, dateFromSeconds(entry.mtime)));
            ++counts[entry.bucket];
        }
        sortByFileName(images);
        platform::onMain([weak, images = std::move(images), counts = std::move(counts)]() mutable {
            auto self = weak.lock();
            if (!self || !self->catalogAllImages_.empty()) return;  // a build published first
            const auto count = images.size();
            self->catalogAllImages_ = std::move(images);
            // The flag must be up before the assignment and down after it. No pass is needed here,
            // as the restored rows are all unselected.
            self->isRebuildingCatalog_ = true;
            self->catalogTypes_.set(catalogRows(counts, {}));
            self->isRebuildingCatalog_ = false;
            BufferedLogger::shared().log("💾 Catalog restored from disk: " + std::to_string(count) + " files");
        });
    });
}

// Time counts from the last request, not from the end of its build. With unchanged favourites, a
// call 300 s later returns if the catalogue holds images (300 < 900) but builds if it is empty
// (300 >= 20). Changed favourites build at once.
void FolderManager::rebuildCatalogIfNeeded(bool force) {
    auto roots = mappedFolderURLs();
    std::string key = catalogRootsKey(roots);
    const Date current = now();
    if (!force && key == catalogRootsKey_) {
        const double threshold = catalogAllImages_.empty() ? catalogEmptyRebuildSeconds : catalogRebuildSeconds;
        if (std::chrono::duration<double>(current - catalogLastBuild_).count() < threshold) return;
    }
    catalogRootsKey_ = key;
    catalogLastBuild_ = current;
    const std::int64_t generation = ++catalogGeneration_;
    // A build still running sees the new number at its next check and stops; the queue is serial,
    // so the new build starts after it.
    catalogGenerationShared_.store(generation);
    std::weak_ptr<FolderManager> weak = weak_from_this();
    catalogQueue_->async([weak, generation, roots = std::move(roots), key = std::move(key)]() mutable {
        // The strong reference lasts for the whole build, which keeps the members it reads alive
        // on this queue.
        if (auto self = weak.lock()) self->buildCatalog(generation, std::move(roots), std::move(key));
    });
}

void FolderManager::buildCatalog(std::int64_t generation, std::vector<URL> roots, std::string key) {
    std::set<std::string> seen;
    std::map<std::string, std::int64_t> counts;
    std::vector<ImageFile> images;
    auto progressMark = platform::Clock::current().uptime();
    int counter = 0;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto superseded = [&] { return catalogGenerationShared_.load() != generation; };
    auto add = [&](const fs::path& url, Date modified) {
        // Favourites can overlap, for instance a folder and its parent; the first sighting of a
        // path wins, so neither the list nor the counts hold it twice.
        if (!seen.insert(url.string()).second) return;
        images.push_back(catalogImage(url, modified));
        ++counts[bucketOf(url)];
    };

    for (const auto& root : roots) {
        const fs::path standard = platform::standardizedPath(root);
        // A root on a volume that is not mounted keeps every cached image of that volume.
        if (const auto volume = volumeRootPath(standard); volume && !isVolumeRoot(*volume)) {
            if (const auto cached = CatalogStore::shared().load(key))
                for (const auto& entry : *cached) {
                    const std::string path = platform::standardizedPath(entry.path).string();
                    // The added slash keeps a sibling with a longer name out: for "/Volumes/Card",
                    // "/Volumes/Card/a.jpg" passes and "/Volumes/Card2/a.jpg" does not.
                    if (path != *volume && path.rfind(*volume + "/", 0) != 0) continue;
                    if (!seen.insert(entry.path).second) continue;
                    images.push_back(catalogImage(entry.path, dateFromSeconds(entry.mtime)));
                    ++counts[entry.bucket];
                }
            continue;
        }
        std::error_code error;
        const auto status = fs::status(root, error);
        // A favourite can be a single photo. A root where nothing exists falls through to the
        // iterator, whose error skips it.
        if (fs::exists(status) && !fs::is_directory(status)) {
            if (!isImageFile(root, browserImageTypes()) || seen.count(root.string()) != 0) continue;
            struct stat info {};
            add(root, ::stat(root.c_str(), &info) == 0 ? *modificationDate(info) : now());
            continue;
        }
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
        if (error) continue;
        for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            if (error) break;
            // Every 200 entries, hidden ones and folders included, the walk rests 50 ms to spare
            // the disk and checks whether it is superseded. A manual clock skips the rest.
            if (++counter >= 200) {
                if (!platform::Clock::current().isManual()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (superseded()) return;
                const auto uptime = platform::Clock::current().uptime();
                if (uptime - progressMark > std::chrono::milliseconds(1500)) {
                    progressMark = uptime;
                    // Copies the list and counts, since the walk goes on adding to its own while
                    // the main queue uses these.
                    platform::onMain([weak, generation, images, counts]() mutable {
                        if (auto self = weak.lock()) self->publishCatalog(generation, false, std::move(images), std::move(counts));
                    });
                }
                counter = 0;
            }
            const fs::path& url = walk->path();
            const bool directory = walk->is_directory(error);
            // Skipping a hidden folder's entry alone would still descend into it, so recursion is
            // turned off as well.
            if (isHidden(url)) {
                if (directory) walk.disable_recursion_pending();
                continue;
            }
            if (directory && platform::isPackageDirectoryName(url.filename().string())) walk.disable_recursion_pending();
            struct stat info {};
            // An entry that vanished since it was listed fails here and is left out.
            if (::lstat(url.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) continue;
            if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;  // links are not followed
            if (!isImageFile(url, browserImageTypes())) continue;
            add(url, *modificationDate(info));
        }
        if (superseded()) return;
    }

    // Must be filled before the images are moved into the final hand-over below.
    std::vector<CatalogStore::Entry> entries;
    entries.reserve(images.size());
    for (const auto& image : images)
        entries.push_back({image.url().string(), secondsSince1970(image.modificationDate()), bucketOf(image.url())});
    platform::onMain([weak, generation, images = std::move(images), counts = std::move(counts)]() mutable {
        if (auto self = weak.lock()) self->publishCatalog(generation, true, std::move(images), std::move(counts));
    });
    // Checked once more so that a build overtaken during its last steps does not write the cache.
    if (!superseded()) CatalogStore::shared().save(key, entries);
}

void FolderManager::publishCatalog(std::int64_t generation, bool final, std::vector<ImageFile> images,
                                   std::map<std::string, std::int64_t> counts) {
    // A result can wait on the main queue while a newer rebuild is requested; it is dropped here.
    if (generation != catalogGeneration_) return;
    if (final) {
        sortByFileName(images);
        catalogAllImages_ = std::move(images);
    } else {
        // A partial list only fills an empty catalogue. Once one holds images, later partial lists
        // are ignored until the final one replaces it, even with an empty list.
        if (!catalogAllImages_.empty()) return;
        catalogAllImages_ = std::move(images);
    }
    std::map<std::string, bool> selected;
    for (const auto& row : catalogTypes_.get()) selected.emplace(row.name, row.isSelected);  // the first counts
    // Holds back the pass the assignment would start; the check below runs a single one, and only
    // while a type is selected, because otherwise the grid is fed by the open folder.
    isRebuildingCatalog_ = true;
    catalogTypes_.set(catalogRows(counts, selected));
    isRebuildingCatalog_ = false;
    if (isCatalogFilterActive()) applyFilters();
}

}  // namespace vt
