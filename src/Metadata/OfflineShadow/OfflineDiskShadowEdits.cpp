// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Metadata/Model/ImageFileTypes.h"
#include "Metadata/Sidecar/StemSidecarOwner.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/System/PendingWrites.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fs = std::filesystem;

namespace vt {

namespace {


// Answers questions about images whose disk is not connected, and records the edits made to them
// meanwhile. Lookups turn a path into a place (mount point, volume key, folder key, name) and read
// the index under lock_, copying what they need before slower work. An edit's sidecar lies in the
// shadow, at the path sidecarURLOverride gives; sidecarWritten then queues recordOfflineEdit on
// io_, which ties the sidecar to a file entry and adds the image to the volume's pending edits.
// The reconcile pass works through that list. For a path on a connected disk the place lookup
// gives nullopt.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Stem and extension as written ("IMG_1", "JPG").
std::pair<std::string, std::string> splitName(const std::string& name) {
    const fs::path p(name);
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return {p.stem().string(), ext};
}

}  // namespace

bool OfflineDiskShadow::isOffline(const URL& path) const { return offlineMountPoint(path).has_value(); }

// Copies missing_ under the lock, so that the path is standardized and compared with the lock
// released. Returns nullopt when no volume is missing or none of them contains the path.
std::optional<std::string> OfflineDiskShadow::offlineMountPoint(const URL& path) const {
    std::set<std::string> missing;
    {
        std::lock_guard guard(lock_);
        if (missing_.empty()) return std::nullopt;
        missing = missing_;
    }
    const std::string q = platform::standardizedPath(path).string();
    // The character after the prefix must be a slash, or a sibling would match: with /Volumes/A
    // missing, /Volumes/A/x.jpg is offline but /Volumes/AB/x.jpg is not.
    for (const auto& m : missing)
        if (q == m || (q.size() > m.size() && q.compare(0, m.size(), m) == 0 && q[m.size()] == '/')) return m;
    return std::nullopt;
}

std::optional<std::string> OfflineDiskShadow::volumeKeyForMountPoint(const std::string& mountPoint) const {
    std::lock_guard guard(lock_);
    for (const auto& [key, index] : indexes_)
        if (index.mountPoint == mountPoint) return key;
    return std::nullopt;
}

// Nullopt means that the disk is not missing, that no index has its mount point, or that no folder
// key could be formed. An empty folder key is valid and stands for the top folder of the volume.
std::optional<OfflineDiskShadow::Place> OfflineDiskShadow::offlinePlace(const URL& image) const {
    const URL q = platform::standardizedPath(image);
    auto mp = offlineMountPoint(q);
    if (!mp) return std::nullopt;
    auto key = volumeKeyForMountPoint(*mp);
    if (!key) return std::nullopt;
    auto folderKey = offlineShadowFolderKey(q.parent_path().string(), *mp);
    if (!folderKey) return std::nullopt;
    return Place{*mp, *key, *folderKey, q.filename().string()};
}

std::optional<OfflineDiskShadow::Listing> OfflineDiskShadow::shadowListing(const URL& folder) const {
    const URL q = platform::standardizedPath(folder);
    auto mp = offlineMountPoint(q);
    if (!mp) return std::nullopt;
    auto key = volumeKeyForMountPoint(*mp);
    if (!key) return std::nullopt;
    auto folderKey = offlineShadowFolderKey(q.string(), *mp);
    if (!folderKey) return std::nullopt;
    FolderEntry entry;
    {
        std::lock_guard guard(lock_);
        auto index = indexes_.find(*key);
        if (index == indexes_.end()) return std::nullopt;
        auto found = index->second.folders.find(*folderKey);
        if (found == index->second.folders.end()) return std::nullopt;
        // Copied out so that sorting and path building run without the lock.
        entry = found->second;
    }
    Listing listing;
    std::sort(entry.subfolders.begin(), entry.subfolders.end());
    for (const auto& name : entry.subfolders) listing.subfolders.push_back(q / name);
    // The index keeps mtime as seconds since 1970 in a double, so it is cast back to the clock's
    // own duration.
    for (const auto& f : entry.files)
        listing.files.push_back({q / f.name,
                                 Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(f.mtime))),
                                 f.sidecarName.has_value()});
    return listing;
}

std::optional<OfflineDiskShadow::URL> OfflineDiskShadow::bestCachedPreview(const URL& image) const {
    if (!isOffline(image)) return std::nullopt;
    const auto levels = hooks().validCachedLevels;
    // No hook and no cached level both end in nullopt.
    if (!levels) return std::nullopt;
    const auto found = levels(image);
    if (found.empty()) return std::nullopt;
    return found.rbegin()->second;  // the largest long side
}

// Answers from the index, since the file itself is out of reach. An entry first made by
// updateFileEntry has size 0 and the time of the edit as its mtime.
std::optional<OfflineDiskShadow::FileEntry> OfflineDiskShadow::sourceIdentity(const URL& image) const {
    auto place = offlinePlace(image);
    if (!place) return std::nullopt;
    return findFileEntry(place->key, place->folderKey, place->name);
}

// Drops remembered misses as well as hits, so the next cacheSuffixOverride asks the hook again.
void OfflineDiskShadow::forgetServedSuffixes() {
    std::lock_guard guard(lock_);
    servedSuffixes_.clear();
}

// The answer is remembered per path, because the hook may be asked about the same image many
// times. recordOfflineEdit erases the memo of an image when its sidecar changes.
std::optional<std::string> OfflineDiskShadow::cacheSuffixOverride(const URL& image) {
    if (!isOffline(image)) return std::nullopt;
    const std::string path = platform::standardizedPath(image).string();
    {
        std::lock_guard guard(lock_);
        // A stored nullopt is a hit too: it says that the hook had no variant for this path.
        if (auto found = servedSuffixes_.find(path); found != servedSuffixes_.end()) return found->second;
    }
    std::optional<std::string> suffix;
    if (const auto variants = hooks().cachedVariantSuffixes) {
        // The hook runs with lock_ released. The first suffix in its list is the one served.
        const auto list = variants(image);
        if (!list.empty()) suffix = list.front();
    }
    std::lock_guard guard(lock_);
    // The memo is emptied as a whole instead of entry by entry. The test comes before the insert,
    // so the map can reach servedMemoLimit + 1 entries.
    if (servedSuffixes_.size() > servedMemoLimit) servedSuffixes_.clear();
    servedSuffixes_[path] = suffix;
    return suffix;
}

// A sidecar name already in the index wins, so that later edits go on using the same file.
// Otherwise the name is worked out from the other files recorded for the folder.
std::string OfflineDiskShadow::shadowSidecarName(const std::string& key, const std::string& folderKey,
                                                 const URL& image) const {
    const std::string name = image.filename().string();
    std::vector<std::string> others;
    {
        std::lock_guard guard(lock_);
        if (auto index = indexes_.find(key); index != indexes_.end())
            if (auto folder = index->second.folders.find(folderKey); folder != index->second.folders.end())
                for (const auto& f : folder->second.files) {
                    if (f.name == name && f.sidecarName) return *f.sidecarName;
                    if (f.name != name) others.push_back(f.name);
                }
    }
    const auto [stem, ext] = splitName(name);
    if (ext.empty()) return stem + ".xmp";
    // The rule of the volume's own folder, without the sidecars' contents, which are not here.
    std::vector<std::string> photos{name};
    // Stems are compared without case, so IMG_1.CR2 and img_1.JPG compete for the plain stem name;
    // files that are not images do not count.
    for (const auto& other : others)
        if (lower(splitName(other).first) == lower(stem) && isImageFileCached(other)) photos.push_back(other);
    std::sort(photos.begin(), photos.end());
    // The owner of the stem gets IMG_1.xmp; another image with that stem gets its full name, as in
    // IMG_1.JPG.xmp, so the two do not share a sidecar.
    if (sidecar_detail::stemSidecarOwner(photos) == name) return stem + ".xmp";
    return name + ".xmp";
}

std::optional<OfflineDiskShadow::URL> OfflineDiskShadow::sidecarURLOverride(const URL& image, bool createDirectories) {
    auto place = offlinePlace(image);
    if (!place) return std::nullopt;
    const URL folder = sidecarFolder(place->key, place->folderKey);
    // Creation is optional because recordOfflineEdit asks for the path just to see whether the
    // file exists.
    if (createDirectories) ensureDirectory(folder);
    return folder / shadowSidecarName(place->key, place->folderKey, image);
}

// MARK: - Offline edits

void OfflineDiskShadow::sidecarWritten(const URL& image) {
    if (!isOffline(image)) return;
    // The edit waits in the shadow until its disk comes back: a quit waits for this record
    // (its queue also lists folders, which a quit need not wait for), and the end's save
    // writes it.
    auto pending = std::make_shared<platform::PendingWrites::Scope>("offline edit of " + image.filename().string());
    // The block holds pending, so the scope ends when the block is gone, even if the object was
    // destroyed first.
    io_->async([weak = weak_from_this(), image, pending] {
        if (auto self = weak.lock()) self->recordOfflineEdit(image);
    });
}

void OfflineDiskShadow::recordOfflineEdit(const URL& image) {
    const auto sidecar = sidecarURLOverride(image, false);
    std::error_code ec;
    if (!sidecar || !fs::exists(*sidecar, ec)) return;
    // Looked up again, as the disk may have come back since the sidecar path was formed.
    auto place = offlinePlace(image);
    if (!place) return;
    // The file entry must name the sidecar before the edit is pending: reconcileEntry treats a
    // pending path without a recorded sidecar name as done and drops it.
    updateFileEntry(image, *sidecar);
    // The path is relative to the mount point: folder key trip/day1 and a.jpg give
    // trip/day1/a.jpg, and an image in the top folder is just a.jpg. reconcileEntry splits it at
    // the last slash.
    addPendingOfflineEdit(place->key, place->folderKey.empty() ? place->name : place->folderKey + "/" + place->name);
    {
        std::lock_guard guard(lock_);
        // The remembered suffix may no longer fit the edited sidecar. The observer is called with
        // lock_ held.
        servedSuffixes_.erase(platform::standardizedPath(image).string());
        if (servedMemoObserver_) servedMemoObserver_(image);
    }
    VT_BLOG("💾 offline: sidecar of " + place->name + " written to the shadow " + "(the disk is not connected)");
    platform::DispatchQueue::main()->async([weak = weak_from_this(), image] {
        if (auto self = weak.lock()) self->noteSidecarChangeForSync(image);
    });
}

// Leaves the recorded sidecarDigest alone on purpose: it describes the sidecar as last copied from
// the disk, and reconcileEntry needs it to tell which side has changed. Does nothing when the
// folder is not in the index.
void OfflineDiskShadow::updateFileEntry(const URL& image, const URL& sidecar) {
    auto place = offlinePlace(image);
    if (!place) return;
    {
        std::lock_guard guard(lock_);
        auto index = indexes_.find(place->key);
        if (index == indexes_.end()) return;
        auto folder = index->second.folders.find(place->folderKey);
        if (folder == index->second.folders.end()) return;
        auto& files = folder->second.files;
        auto file = std::find_if(files.begin(), files.end(), [&](const FileEntry& f) { return f.name == place->name; });
        if (file == files.end()) {
            // An image that was not in the listing gets an entry without a digest, so a sidecar
            // found on the disk later is handled as a conflict.
            FileEntry entry;
            entry.name = place->name;
            entry.mtime = std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count();
            entry.size = 0;
            entry.sidecarName = sidecar.filename().string();
            files.push_back(std::move(entry));
        } else if (!file->sidecarName) {
            file->sidecarName = sidecar.filename().string();
        }
        markDirty(place->key);
    }
    scheduleSave();
}

void OfflineDiskShadow::addPendingOfflineEdit(const std::string& key, const std::string& relativePath) {
    {
        std::lock_guard guard(lock_);
        auto index = indexes_.find(key);
        if (index == indexes_.end()) return;
        auto& pending = index->second.pendingOfflineEdits;
        // Several edits of one image need one entry, because the shadow sidecar holds the latest
        // state.
        if (std::find(pending.begin(), pending.end(), relativePath) == pending.end()) pending.push_back(relativePath);
        markDirty(key);
    }
    scheduleSave();
}

void OfflineDiskShadow::noteSidecarChangeForSync(const URL& image) {
    if (const auto note = hooks().noteSidecarChangeForSync) note(image);
}

}  // namespace vt
