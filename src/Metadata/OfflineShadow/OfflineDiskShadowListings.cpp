// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>
#include <chrono>
#include <deque>

namespace fs = std::filesystem;

namespace vt {

namespace {

// Fills the shadow while a disk is connected: it records what a folder holds and copies the XMP
// sidecars beside its images. Listings arrive in two ways, from a folder scan through
// recordListing, which continues on io_, and from a background walk of tracked folders started by
// trackFolders. Both end in storeListing, which does its file work with lock_ released and then
// replaces the folder's entry under the lock. A generation number shared through walkGeneration_
// makes an older walk stop when a newer one starts.
double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

double nowSeconds() { return secondsSince1970(platform::Clock::current().now()); }

// Both fields are set or both are empty, because factsOf fills them after its two lookups have
// succeeded.
struct FileFacts {
    std::optional<double> mtime;
    std::optional<std::int64_t> size;
};

// Reports a failure as empty facts instead of throwing; the callers choose their own fallback
// values.
FileFacts factsOf(const fs::path& path) {
    FileFacts facts;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return facts;
    const auto time = platform::modificationDate(path);
    if (!time) return facts;
    facts.size = static_cast<std::int64_t>(size);
    facts.mtime = secondsSince1970(*time);
    return facts;
}

// Used by the walk when no isImageFile hook is set. The extension is lowered first, so it matches
// known extensions written in lower case.
bool defaultIsImageFile(const fs::path& file) {
    const std::string ext = platform::lowercaseExtension(file);
    for (const auto& known : XMPSidecarManager::imageExtensions())
        if (ext == known) return true;
    return false;
}

}  // namespace

void OfflineDiskShadow::recordListing(const URL& folder, const std::vector<ScannedItem>& items) {
    // The root and the volume key are worked out here, before queueing, while the volume is known
    // to be connected. A folder that is not on an online volume is ignored.
    const auto root = onlineVolumeRoot(folder);
    if (!root) return;
    const std::string key = volumeKey(URL(*root));
    const auto folderKey = offlineShadowFolderKey(platform::standardizedPath(folder).string(), *root);
    if (!folderKey) return;
    std::vector<URL> images;
    std::vector<std::string> names;
    for (const auto& item : items) {
        // Subfolders are kept by name, since shadowListing joins them to the folder again; images
        // keep their full path because storeListing still has to read them.
        if (item.isFolder)
            names.push_back(platform::standardizedPath(item.url).filename().string());
        else
            images.push_back(item.url);
    }
    io_->async([weak = weak_from_this(), key, root = *root, folderKey = *folderKey, names, images] {
        if (auto self = weak.lock()) self->storeListing(key, root, folderKey, names, images);
    });
}

// Runs on io_ for scans and on a background queue for the walk, so the index is touched under
// lock_. The list of images must be complete: the new entry replaces the old one, and a file not
// named here disappears from the index.
void OfflineDiskShadow::storeListing(const std::string& key, const std::string& mountPoint,
                                     const std::string& folderKey, const std::vector<std::string>& subfolders,
                                     const std::vector<URL>& images) {
    XMPSidecarManager reader;
    std::vector<FileEntry> files;
    for (const auto& image : images) {
        FileEntry entry;
        entry.name = image.filename().string();
        const FileFacts facts = factsOf(image);
        // A file whose facts cannot be read stays in the listing, with the current time and size
        // 0.
        entry.mtime = facts.mtime.value_or(nowSeconds());
        entry.size = facts.size.value_or(0);
        const auto previous = findFileEntry(key, folderKey, entry.name);
        // Must have the same form as the paths recordOfflineEdit adds, or a waiting edit would not
        // be recognised here.
        const std::string relative = folderKey.empty() ? entry.name : folderKey + "/" + entry.name;
        bool pending = false;
        {
            std::lock_guard guard(lock_);
            if (auto found = indexes_.find(key); found != indexes_.end()) {
                const auto& list = found->second.pendingOfflineEdits;
                pending = std::find(list.begin(), list.end(), relative) != list.end();
            }
        }
        auto takeSidecarFields = [&](const FileEntry& from) {
            entry.sidecarName = from.sidecarName;
            entry.sidecarDigest = from.sidecarDigest;
            entry.sidecarMtime = from.sidecarMtime;
            entry.sidecarSize = from.sidecarSize;
        };
        // Keeping the old digest matters as much as keeping the copy, as reconcileEntry compares
        // both sides with it.
        if (pending) {
            // The shadow copy holds an edit not yet written back; leave it alone.
            if (previous) takeSidecarFields(*previous);
            files.push_back(std::move(entry));
            continue;
        }
        const auto sidecar = reader.sidecarURL(image);
        if (sidecar && platform::lowercaseExtension(*sidecar) == "xmp") {
            // Taken before the sidecar is read. If it changes in between, the older mtime is
            // recorded, and the next listing sees a difference and copies it again.
            const FileFacts sidecarFacts = factsOf(*sidecar);
            const double mtime = sidecarFacts.mtime.value_or(0);
            const std::int64_t size = sidecarFacts.size.value_or(0);
            const std::string name = sidecar->filename().string();
            // Same name, mtime and size, with a digest on record, count as unchanged, and the copy
            // is kept without reading the file. A missing digest forces a new copy.
            if (previous && previous->sidecarName == name && previous->sidecarMtime == mtime &&
                previous->sidecarSize == size && previous->sidecarDigest) {
                takeSidecarFields(*previous);
            } else {
                const URL target = sidecarFolder(key, folderKey);
                ensureDirectory(target);
                auto bytes = platform::readFile(*sidecar);
                // The fields are filled after the copy has been written and loaded again, so a
                // failed step leaves the entry without a sidecar name.
                if (bytes && platform::atomicWrite(target / name, *bytes)) {
                    if (auto copy = VTXMPDocument::load(target / name)) {
                        entry.sidecarName = name;
                        entry.sidecarDigest = copy->digest();
                        entry.sidecarMtime = mtime;
                        entry.sidecarSize = size;
                    }
                }
            }
        }
        files.push_back(std::move(entry));
    }

    {
        std::lock_guard guard(lock_);
        auto [found, created] = indexes_.try_emplace(key);
        Index& index = found->second;
        // The identity is set once, when the index is created; the mount point below is set on
        // each call, as a volume can be mounted under another path later.
        if (created) {
            index.volumeUUID = key;
            index.volumeName = URL(mountPoint).filename().string();
        }
        index.mountPoint = mountPoint;
        FolderEntry folder;
        folder.subfolders = subfolders;
        std::sort(folder.subfolders.begin(), folder.subfolders.end());
        folder.files = std::move(files);
        folder.updatedAt = nowSeconds();
        index.folders[folderKey] = std::move(folder);
        markDirty(key);
    }
    // Called after the block has released lock_.
    scheduleSave();
}

// Mirrors the folders of the volume below root_/key/sidecars, so equal sidecar names in different
// folders do not collide. It creates nothing; code that writes there calls ensureDirectory first.
OfflineDiskShadow::URL OfflineDiskShadow::sidecarFolder(const std::string& key, const std::string& folderKey) const {
    URL folder = root_ / key / "sidecars";
    // Appending an empty path would add a trailing separator, hence the test.
    if (!folderKey.empty()) folder /= folderKey;
    return folder;
}

// MARK: - Walking favourite folders

void OfflineDiskShadow::trackFolders(const std::vector<URL>& folders) {
    std::vector<URL> roots;
    for (const auto& folder : folders)
        if (onlineVolumeRoot(folder)) roots.push_back(platform::standardizedPath(folder));
    // Returns before the generation is raised, so a call without online folders does not stop a
    // running walk.
    if (roots.empty()) return;
    std::int64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // Raising the number under the lock cancels the earlier walk, which compares it before
        // each folder.
        generation = ++walkGeneration_;
    }
    platform::DispatchQueue::global(platform::QoS::background)
        ->async([weak = weak_from_this(), roots = std::move(roots), generation] {
            if (auto self = weak.lock()) self->walkFolders(roots, generation);
        });
}

namespace {

// Progress of one walk; it pauses after every 20 folders by re-queueing itself later.
struct WalkState {
    std::vector<fs::path> roots;
    std::size_t rootIndex = 0;
    std::deque<fs::path> queue;
    bool rootStarted = false;
    int count = 0;
    std::string mountPoint;
    std::string key;
};

}  // namespace

// Goes through the roots one by one, breadth first. Progress lives in a shared WalkState, so the
// step can return for a pause and go on from the same queue when it is called again.
void OfflineDiskShadow::walkFolders(std::vector<URL> roots, std::int64_t generation) {
    auto state = std::make_shared<WalkState>();
    state->roots = std::move(roots);
    // Read once for the whole walk, so a hook replaced later does not affect one that is already
    // running.
    const auto isImage = hooks().isImageFile ? hooks().isImageFile : std::function<bool(const URL&)>(defaultIsImageFile);

    // One step runs folders until a pause or the end. The step holds itself only weakly; a
    // pending pause keeps it alive.
    auto stepHolder = std::make_shared<std::function<void()>>();
    *stepHolder = [weak = weak_from_this(), state, generation, isImage,
                   weakStep = std::weak_ptr<std::function<void()>>(stepHolder)] {
        auto self = weak.lock();
        if (!self) return;
        while (state->rootIndex < state->roots.size()) {
            if (!state->rootStarted) {
                const URL& root = state->roots[state->rootIndex];
                auto mp = self->onlineVolumeRoot(root);
                // A root whose volume is no longer online is skipped, and the walk goes on with
                // the next one.
                if (!mp) { ++state->rootIndex; continue; }
                state->mountPoint = *mp;
                state->key = self->volumeKey(URL(*mp));
                state->queue = {root};
                state->count = 0;
                state->rootStarted = true;
            }
            while (!state->queue.empty()) {
                {
                    std::lock_guard guard(self->lock_);
                    if (self->walkGeneration_ != generation) return;  // a newer walk runs
                }
                const URL folder = state->queue.front();
                state->queue.pop_front();
                // Tested before the folder is read: the folder of a vanished volume would look
                // empty, and storing that would wipe its good entry. This ends the walk for the
                // remaining roots too.
                if (!self->volumes_.isVolumeRoot(state->mountPoint)) return;  // the volume went away
                const auto folderKey = offlineShadowFolderKey(folder.string(), state->mountPoint);
                if (!folderKey) continue;
                std::vector<std::string> names;
                std::vector<URL> images;
                std::error_code ec;
                std::vector<fs::directory_entry> children;
                for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                    if (!it->path().filename().string().starts_with(".")) children.push_back(*it);
                for (const auto& child : children) {
                    std::error_code e;
                    // The status of the link itself is used, so linked folders are not entered and
                    // a link to a parent cannot cause an endless walk. A link with an image name
                    // is listed as an image.
                    const auto status = child.symlink_status(e);
                    if (e) continue;
                    if (fs::is_directory(status)) {
                        names.push_back(child.path().filename().string());
                        state->queue.push_back(child.path());
                    } else if (fs::is_regular_file(status) || fs::is_symlink(status)) {
                        if (isImage(child.path())) images.push_back(child.path());
                    }
                }
                self->storeListing(state->key, state->mountPoint, *folderKey, names, images);
                ++state->count;
                // Checked before the pause, so a root that ends at exactly 20 folders moves
                // straight on to the next root.
                if (state->queue.empty()) {
                    VT_BLOG("💾 offline: shadow of " + state->roots[state->rootIndex].filename().string() +
                            " updated (" + std::to_string(state->count) + " folders)");
                    ++state->rootIndex;
                    state->rootStarted = false;
                    break;
                }
                // The count starts at 0 for each root: one with 45 folders pauses after folders 20
                // and 40.
                if (state->count % 20 == 0) {
                    platform::DispatchQueue::global(platform::QoS::background)
                        ->asyncAfter(platform::Duration(0.08), [next = weakStep.lock()] {
                            if (next) (*next)();
                        });
                    return;
                }
            }
        }
    };
    (*stepHolder)();
}

}  // namespace vt
