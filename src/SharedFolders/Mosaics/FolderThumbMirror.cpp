// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Mosaics/FolderThumbMirror.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageSource.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Staging/CopyAtomically.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;

// Keeps one PNG per folder ID on disk and a small set of decoded pictures in memory. A lookup
// tries memory, then the set of IDs whose last read failed, and only then opens the file. A store
// replaces the file on the calling thread, then queues a job on the main queue that drops what is
// remembered for that ID and raises the version, so the next lookup reads the new file. The
// in-memory members have no lock, which is why they are touched on the main thread only.
FolderThumbMirror& FolderThumbMirror::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<FolderThumbMirror>> mirror(
        make(platform::Paths::appSupportFolder() / directoryName));
    return **mirror;
}

std::shared_ptr<FolderThumbMirror> FolderThumbMirror::make(fs::path directory, platform::QueuePtr main,
                                                           std::function<void(const std::string&)> log) {
    return std::make_shared<FolderThumbMirror>(std::move(directory), std::move(main), std::move(log));
}

FolderThumbMirror::FolderThumbMirror(fs::path directory, platform::QueuePtr main, std::function<void(const std::string&)> log)
    : directory_(std::move(directory)),
      main_(main ? std::move(main) : platform::DispatchQueue::main()),
      log_(std::move(log)) {}

fs::path FolderThumbMirror::fileURL(const UUID& folderID) const { return directory_ / (folderID.string() + ".png"); }

std::optional<platform::Picture> FolderThumbMirror::image(const UUID& folderID) {
    if (auto it = cache_.find(folderID); it != cache_.end()) {
        // Splicing moves the list node without invalidating iterators, so the one kept in the
        // cache entry stays good.
        recency_.splice(recency_.begin(), recency_, it->second.second);
        return it->second.first;
    }
    if (missing_.count(folderID)) return std::nullopt;

    std::optional<platform::Picture> picture;
    if (auto source = platform::ImageSource::open(fileURL(folderID))) {
        const auto& properties = source->properties();
        // Widened before multiplying, so large declared sizes do not overflow 32 bits. The limit
        // is 16777216 pixels: 8192 by 2048 just passes, 4097 by 4096 does not.
        const std::int64_t pixels = std::int64_t(properties.pixelWidth) * properties.pixelHeight;
        if (pixels > 0 && pixels <= maxSourcePixels) {
            platform::ThumbnailOptions options;
            options.maxPixelSize = maxPixelSize;
            if (auto decoded = source->thumbnail(options)) picture = std::move(decoded).value();
        }
    }
    if (!picture) {
        missing_.insert(folderID);
        return std::nullopt;
    }
    recency_.push_front(folderID);
    cache_.emplace(folderID, std::make_pair(*picture, recency_.begin()));
    while (cache_.size() > maxCachedMosaics) {
        // The 65th picture pushes out the one at the back; the new one sits in front and stays.
        // The map entry goes first because its key is read from the list node.
        cache_.erase(recency_.back());
        recency_.pop_back();
    }
    return picture;
}

std::optional<platform::Picture> FolderThumbMirror::imageForLocalCopy(const SharedFolderParticipantService& service,
                                                                      const fs::path& folder) {
    auto entry = service.entryContaining(folder);
    if (!entry) return std::nullopt;
    // A folder deeper inside a local copy can also find the entry, so the paths must match exactly
    // or a subfolder would show its parent's mosaic.
    if (platform::standardizedPath(entry->localDirectory(service.roots())) != platform::standardizedPath(folder))
        return std::nullopt;
    return image(entry->folderID);
}

void FolderThumbMirror::forget(const UUID& folderID) {
    if (auto it = cache_.find(folderID); it != cache_.end()) {
        // The list node is erased through the iterator the cache entry holds, so it must go before
        // that entry.
        recency_.erase(it->second.second);
        cache_.erase(it);
    }
    missing_.erase(folderID);
}

void FolderThumbMirror::store(const UUID& folderID, const fs::path& downloaded) {
    if (auto copied = copyAtomically(downloaded, fileURL(folderID)); !copied) {
        const std::string line = "🤝 Shared: mosaic of " + folderID.string() + " not put down — " + copied.error().message;
        if (log_) log_(line);
        else VT_BLOG(line);
        return;
    }
    std::weak_ptr<FolderThumbMirror> weak = weak_from_this();
    main_->async([weak, folderID] {
        auto self = weak.lock();
        if (!self) return;
        // Forgetting comes before the version grows, or a view redrawing on the change would be
        // handed the old picture.
        self->forget(folderID);
        self->version.set(self->version.get() + 1);
    });
}

}  // namespace vt
