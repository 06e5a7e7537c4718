// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/System/ProcessEnd.h"
#include "Platform/Volumes/MountTable.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace vt {

namespace {

// A UUID names a folder of the shadow: only letters, digits and dashes pass.
bool isPlausibleVolumeUUID(const std::string& uuid) {
    // An empty, over-long or oddly spelled UUID is not an error: volumeKey treats it as if the
    // volume had none and builds a key from the volume's name instead.
    if (uuid.empty() || uuid.size() > 64) return false;
    return std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A volume key read from a file is used as one folder name below the root.
bool isSafeFolderName(const std::string& name) {
    // "." would resolve to the root folder itself and ".." to its parent, and a slash or NUL could
    // make the path mean something other than one folder below the root. Both load and save check
    // this, because the name comes from the index's content.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> offlineShadowFolderKey(const std::string& path, const std::string& mountPoint) {
    if (path == mountPoint) return std::string();
    const std::string prefix = mountPoint + "/";
    // The slash in the prefix keeps sibling names apart. With the mount point "/Volumes/A", the
    // path "/Volumes/A/x/y" gives "x/y", while "/Volumes/AB/x" gives nothing. "/Volumes/A/" gives
    // nothing either, since something must follow the slash, so callers should pass standardized
    // paths.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return std::nullopt;
}

OfflineShadowVolumes OfflineShadowVolumes::system() {
    OfflineShadowVolumes v;
    v.volumeRootPath = [](const URL& path) { return vt::volumeRootPath(path); };
    v.isVolumeRoot = [](const std::string& path) { return vt::isVolumeRoot(path); };
    v.volumeUUID = [](const std::string& mountPoint) -> std::optional<std::string> {
        const auto mount = platform::MountTable::shared().mountAt(mountPoint);
        if (!mount || mount->uuid.empty()) return std::nullopt;
        return mount->uuid;
    };
    v.volumeFingerprint = [](const std::string& mountPoint) -> std::optional<std::string> {
        struct statvfs info {};
        if (::statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
        const auto mount = platform::MountTable::shared().mountAt(mountPoint);
        const std::string type = mount ? mount->fileSystemType : std::string();
        // Total capacity is used rather than free space, so the text stays the same while the disk
        // fills up. The cast widens the block count before multiplying: 1000 blocks of 4096 bytes
        // on "exfat" give "exfat:4096000". Without an entry in the mount table the type part is
        // empty and the capacity alone tells disks apart.
        return type + ":" + std::to_string(static_cast<unsigned long long>(info.f_blocks) * info.f_frsize);
    };
    return v;
}

OfflineDiskShadow& OfflineDiskShadow::shared() {
    // Kept for the whole process (queued work holds it weakly).
    static std::shared_ptr<OfflineDiskShadow>* instance =
        new std::shared_ptr<OfflineDiskShadow>(create(defaultRoot(), OfflineShadowVolumes::system()));
    return **instance;
}

OfflineDiskShadow::URL OfflineDiskShadow::defaultRoot() { return platform::Paths::appSupportFolder() / "OfflineDisks"; }

// Instances must be owned by a shared_ptr, because queued work reaches the object through
// weak_from_this(). On an object built any other way that pointer is empty, and the queued blocks
// would silently do nothing.
std::shared_ptr<OfflineDiskShadow> OfflineDiskShadow::create(URL root, OfflineShadowVolumes volumes) {
    return std::make_shared<OfflineDiskShadow>(std::move(root), std::move(volumes));
}

OfflineDiskShadow::OfflineDiskShadow(URL root, OfflineShadowVolumes volumes)
    : root_(std::move(root)),
      volumes_(std::move(volumes)),
      io_(platform::DispatchQueue::serial("com.vantrel.offline-shadow", platform::QoS::utility)) {}

OfflineDiskShadow::~OfflineDiskShadow() = default;

void OfflineDiskShadow::setHooks(OfflineShadowHooks hooks) {
    std::lock_guard guard(lock_);
    hooks_ = std::move(hooks);
}

void OfflineDiskShadow::setServedMemoObserver(ServedMemoObserver observer) {
    std::lock_guard guard(lock_);
    servedMemoObserver_ = std::move(observer);
}

bool OfflineDiskShadow::hasEveryHook() const {
    const OfflineShadowHooks installed = hooks();
    return installed.rekeyThumbnails && installed.cachedVariantSuffixes && installed.validCachedLevels &&
           installed.recordHistory && installed.noteSidecarChangeForSync && installed.isImageFile;
}

// Returns a copy so that a hook can be called after lock_ is released. Calling one under the lock
// would block a hook that calls back into the shadow.
OfflineShadowHooks OfflineDiskShadow::hooks() const {
    std::lock_guard guard(lock_);
    return hooks_;
}

void OfflineDiskShadow::waitUntilIdle() {
    // The queue is serial, so this empty block gets its turn only after the blocks queued before
    // it have finished.
    io_->sync([] {});
}

// MARK: - Start and load

void OfflineDiskShadow::start() {
    // Edits of the last seconds would otherwise be lost when the program ends normally.
    if (this == &shared()) {
        // start() may run more than once, but the handler is registered a single time. Other
        // instances, such as those made with create(), get no flush at process end.
        static std::once_flag registered;
        std::call_once(registered,
                       [] { platform::atProcessEnd([] { OfflineDiskShadow::shared().flushPendingSaves(); }); });
    }
    io_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->load();
    });
}

// Runs on the serial queue. File reads and questions about volumes happen without lock_, which is
// taken just for the short steps that touch shared state, so other threads are not held up by a
// slow disk.
void OfflineDiskShadow::load() {
    std::map<std::string, Index> collected;
    // A root folder that does not exist yet only sets the error code. The loop is then skipped and
    // the load goes on with nothing collected.
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) continue;
        children.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the result repeatable. If the folders "A"
    // and "B" both hold an index with the same volumeUUID, the one from "B" replaces the one from
    // "A".
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const fs::path file = child / "index.json";
        auto text = platform::readFile(file);
        if (!text) continue;
        auto decoded = Index::decode(*text);
        if (!decoded || !isSafeFolderName(decoded->volumeUUID)) {
            // Set aside rather than overwritten by the next save: its pending edits may be
            // recoverable by hand.
            fs::rename(file, child / "index.json.bad", ec);
            continue;
        }
        // The key comes from the index's content, not from its folder's name, and save() writes to
        // the folder named by that content. It is copied first because the index is moved from on
        // the next line.
        std::string key = decoded->volumeUUID;
        collected[key] = std::move(*decoded);
    }

    std::vector<std::string> mountPoints;
    {
        std::lock_guard guard(lock_);
        // try_emplace keeps an index that is already in memory, so one that was added before this
        // load ran is not replaced by the older state on disk.
        for (auto& [key, index] : collected) indexes_.try_emplace(key, std::move(index));
        for (const auto& [key, index] : indexes_) mountPoints.push_back(index.mountPoint);
    }
    // A disk counts as offline when its remembered mount point is not a volume root now. Indexes
    // with an empty mount point are left out.
    std::set<std::string> offline;
    for (const auto& mp : mountPoints)
        if (!mp.empty() && !volumes_.isVolumeRoot(mp)) offline.insert(mp);
    {
        std::lock_guard guard(lock_);
        missing_ = offline;
    }
    if (!offline.empty()) {
        std::string list;
        for (const auto& mp : offline) list += (list.empty() ? "" : ", ") + mp;
        VT_BLOG("💾 offline: disks not connected whose shadow we keep — " + list);
    }

    // Edits may still be waiting for a disk that is already connected at start. They are scheduled
    // here without waiting for the disk to be plugged in again.
    std::vector<std::string> pending;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, index] : indexes_)
            if (!index.pendingOfflineEdits.empty()) pending.push_back(index.mountPoint);
    }
    for (const auto& mp : pending)
        if (volumes_.isVolumeRoot(mp)) scheduleReconcile(mp);

    platform::DispatchQueue::main()->async(
        [] { platform::NotificationCenter::defaultCenter().post(didLoadNotification); });
}

// MARK: - Saving

void OfflineDiskShadow::markDirty(const std::string& key) { dirty_.insert(key); }

// Must be called without lock_ held, since the mutex is not recursive. Callers therefore mark the
// index dirty under the lock, leave that scope and then call this.
void OfflineDiskShadow::scheduleSave() {
    {
        std::lock_guard guard(lock_);
        // Changes made during the delay share the save already scheduled, and they do not push it
        // back. With a delay of 2 seconds, changes at 0 and 1.5 seconds lead to one save at about
        // 2 seconds.
        if (saveScheduled_) return;
        saveScheduled_ = true;
    }
    io_->asyncAfter(platform::Duration(saveDelaySeconds),
                    [weak = weak_from_this()] {
                        if (auto self = weak.lock()) self->save();
                    });
}

void OfflineDiskShadow::save() {
    // The changed indexes are copied under the lock, then encoded and written without it.
    std::vector<Index> copies;
    {
        std::lock_guard guard(lock_);
        // The flag is cleared in the same locked step that takes the dirty keys. A change made
        // after this step can schedule a new save, and one made before it is part of the copies.
        saveScheduled_ = false;
        for (const auto& key : dirty_)
            if (auto found = indexes_.find(key); found != indexes_.end()) copies.push_back(found->second);
        dirty_.clear();
    }
    for (const auto& index : copies) {
        if (!isSafeFolderName(index.volumeUUID)) continue;
        const URL folder = root_ / index.volumeUUID;
        ensureDirectory(folder);
        (void)platform::atomicWrite(folder / "index.json", index.encode());
    }
}

// Does not go through the queue, so the writes are done when this returns. A delayed save that
// runs later finds no dirty keys left over from this one and writes just what changed since.
void OfflineDiskShadow::flushPendingSaves() { save(); }

void OfflineDiskShadow::ensureDirectory(const URL& directory) {
    const std::string path = directory.string();
    {
        std::lock_guard guard(lock_);
        // Remembered paths spare a file system call. Two threads may both pass this check for one
        // folder, which does no harm because create_directories accepts a folder that exists.
        if (createdDirectories_.count(path)) return;
    }
    std::error_code ec;
    fs::create_directories(directory, ec);
    std::lock_guard guard(lock_);
    // The set is emptied rather than trimmed, at the cost of a few repeated calls. The check comes
    // before the insert, so the set can reach 4097 entries; the next new path clears it and leaves
    // one.
    if (createdDirectories_.size() > createdDirectoriesLimit) createdDirectories_.clear();
    createdDirectories_.insert(path);
}

// MARK: - Volumes

std::string OfflineDiskShadow::volumeKey(const URL& mountPoint) const {
    // Ask for the key while the volume is mounted. The UUID and the fingerprint are looked up
    // through the mount point, and without them the same disk would get a different key.
    const std::string path = platform::standardizedPath(mountPoint).string();
    if (volumes_.volumeUUID)
        if (auto uuid = volumes_.volumeUUID(path); uuid && isPlausibleVolumeUUID(*uuid)) return *uuid;
    std::string name = platform::standardizedPath(mountPoint).filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    // A disk without a usable UUID mounted at "/Volumes/PHOTOS" gets "name-PHOTOS-" followed by
    // the first 8 hex digits of its fingerprint's hash. Without a fingerprint the key stays
    // "name-PHOTOS".
    std::string key = "name-" + name;
    // Two disks with one name and no UUID must not share an index.
    if (volumes_.volumeFingerprint)
        if (auto fingerprint = volumes_.volumeFingerprint(path))
            key += "-" + platform::SHA256::hexHash(*fingerprint).substr(0, 8);
    return key;
}

std::optional<std::string> OfflineDiskShadow::onlineVolumeRoot(const URL& path) const {
    auto root = volumes_.volumeRootPath(path);
    // volumeRootPath also answers for volumes that are not mounted, so the root has to be checked
    // against the present mounts.
    if (!root || !volumes_.isVolumeRoot(*root)) return std::nullopt;
    return root;
}

bool OfflineDiskShadow::volumeDidDisappear(const std::string& mountPoint) {
    bool matched = false;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, index] : indexes_)
            if (index.mountPoint == mountPoint) matched = true;
        if (matched) missing_.insert(mountPoint);
        // Memoized suffixes may depend on whether the disk is there, so they are dropped even when
        // no index matches. The observer is told under the same lock, which keeps its memo in step
        // with this one.
        servedSuffixes_.clear();
        if (servedMemoObserver_) servedMemoObserver_(std::nullopt);
    }
    // False means that no index is kept for this mount point, so nothing can be served from the
    // shadow and the sidecar caches stay as they are.
    if (!matched) return false;
    XMPSidecarManager::clearCaches();
    VT_BLOG("💾 offline: " + mountPoint + " goes to the shadow");
    return true;
}

std::optional<std::string> OfflineDiskShadow::volumeDidReappear(const std::string& mountPoint) {
    // The disk is recognized by its key, not by its path, so it is found again when it returns
    // under another mount point. Pending edits are not written back here; that is the work of
    // scheduleReconcile.
    const std::string key = volumeKey(URL(mountPoint));
    std::optional<std::string> previous;
    {
        std::lock_guard guard(lock_);
        missing_.erase(mountPoint);
        servedSuffixes_.clear();
        if (servedMemoObserver_) servedMemoObserver_(std::nullopt);
        if (auto found = indexes_.find(key); found != indexes_.end() && found->second.mountPoint != mountPoint) {
            previous = found->second.mountPoint;
            found->second.previousMountPoints.push_back(*previous);
            // Thumbnails are keyed by path, so after a move the folders re-keyed earlier are out
            // of date too. Clearing the list lets noteFolderOpened handle each one again when it
            // is next opened.
            found->second.rekeyedFolders.clear();
            found->second.mountPoint = mountPoint;
            // markDirty changes dirty_ without locking, so it has to be called while lock_ is
            // held.
            markDirty(key);
            missing_.erase(mountPoint);
        }
    }
    if (previous) {
        VT_BLOG("💾 offline: the disk " + key.substr(0, 8) + " came back at " + mountPoint + " — it was at " + *previous);
        scheduleSave();
    }
    XMPSidecarManager::clearCaches();
    return previous;
}

// Re-keys thumbnails folder by folder as they are opened, instead of walking a whole disk when it
// returns. What is needed is copied under the lock, and the slower work then runs on the serial
// queue.
void OfflineDiskShadow::noteFolderOpened(const URL& folder) {
    const auto root = onlineVolumeRoot(folder);
    if (!root) return;
    const std::string key = volumeKey(URL(*root));
    const URL path = platform::standardizedPath(folder);
    const auto folderKey = offlineShadowFolderKey(path.string(), *root);
    if (!folderKey) return;
    std::vector<std::string> previous;
    std::vector<std::string> names;
    {
        std::lock_guard guard(lock_);
        auto found = indexes_.find(key);
        if (found == indexes_.end()) return;
        const auto& index = found->second;
        if (std::find(index.rekeyedFolders.begin(), index.rekeyedFolders.end(), *folderKey) != index.rekeyedFolders.end())
            return;
        previous = index.previousMountPoints;
        if (auto entry = index.folders.find(*folderKey); entry != index.folders.end())
            for (const auto& f : entry->second.files) names.push_back(f.name);
    }
    if (previous.empty() || names.empty()) return;
    const auto rekey = hooks().rekeyThumbnails;
    if (!rekey) return;  // without the cache the folder stays to be re-keyed
    io_->async([weak = weak_from_this(), key, folderKey = *folderKey, path, previous, names, rekey] {
        auto self = weak.lock();
        if (!self) return;
        // Thumbnails may still be keyed under any earlier mount point. If a disk moved from A to B
        // to C and the folder "x" was not opened while at B, its image is tried as A/x/1.jpg and
        // B/x/1.jpg, both moving to C/x/1.jpg.
        for (const auto& mp : previous) {
            URL old(mp);
            if (!folderKey.empty()) old /= folderKey;
            for (const auto& name : names) rekey(old / name, path / name);
        }
        {
            // The lock was released in between, so the index is looked up again. The folder is
            // marked after its thumbnails were handled, so work cut short is repeated at a later
            // opening.
            std::lock_guard guard(self->lock_);
            if (auto found = self->indexes_.find(key); found != self->indexes_.end())
                found->second.rekeyedFolders.push_back(folderKey);
            self->markDirty(key);
        }
        self->scheduleSave();
        VT_BLOG("💾 offline: thumbnails keyed anew for " + path.filename().string() + " (the disk changed its path)");
    });
}

std::optional<OfflineDiskShadow::FileEntry> OfflineDiskShadow::findFileEntry(const std::string& key,
                                                                             const std::string& folderKey,
                                                                             const std::string& name) const {
    // The entry is returned as a copy, because a pointer into the index could dangle once the lock
    // is released. Names are compared exactly, including case.
    std::lock_guard guard(lock_);
    auto index = indexes_.find(key);
    if (index == indexes_.end()) return std::nullopt;
    auto folder = index->second.folders.find(folderKey);
    if (folder == index->second.folders.end()) return std::nullopt;
    for (const auto& f : folder->second.files)
        if (f.name == name) return f;
    return std::nullopt;
}

std::optional<OfflineDiskShadow::Index> OfflineDiskShadow::index(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto found = indexes_.find(key);
    if (found == indexes_.end()) return std::nullopt;
    // Copies the whole index with its folders, as a snapshot that does not follow later changes.
    // For a single file findFileEntry copies far less.
    return found->second;
}

}  // namespace vt
