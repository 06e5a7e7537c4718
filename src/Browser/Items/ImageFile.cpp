// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/ImageFile.h"

#include "Browser/Neighbours/ImageFactsSource.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vt {

namespace {

// The paths of the images alive anywhere in the process, one copy per file: the folder's
// listing, the catalogue and a rescan made while the previous list is still shown all name
// the same ten thousand files. A path leaves the pool with its last holder.
class PathPool {
public:
    static PathPool& shared() {
        static platform::detail::NoDestructor<PathPool> pool;
        return *pool;
    }

    std::shared_ptr<const std::filesystem::path> intern(std::filesystem::path url) {
        // Declared before the lock, so that a value dropped here (a failed insertion) is
        // destroyed after the lock is let go: its destructor takes the lock.
        std::shared_ptr<const Pooled> pooled;
        std::lock_guard lock(mutex_);
        const auto found = paths_.find(std::string_view(url.native()));
        if (found != paths_.end()) {
            if ((pooled = found->second.lock())) return {pooled, &pooled->path};
            paths_.erase(found);  // its last holder is letting go right now
        }
        pooled = std::make_shared<const Pooled>(std::move(url));
        paths_.emplace(std::string_view(pooled->path.native()), pooled);
        return {pooled, &pooled->path};
    }

private:
    struct Pooled {
        explicit Pooled(std::filesystem::path url) : path(std::move(url)) {}
        Pooled(const Pooled&) = delete;
        Pooled& operator=(const Pooled&) = delete;
        ~Pooled() { PathPool::shared().release(*this); }
        const std::filesystem::path path;
    };

    // The entry is this value's only if a newer value for the same text has not replaced it.
    void release(const Pooled& pooled) {
        std::lock_guard lock(mutex_);
        const auto found = paths_.find(std::string_view(pooled.path.native()));
        if (found != paths_.end() && found->first.data() == pooled.path.native().data()) paths_.erase(found);
    }

    std::mutex mutex_;
    // Keyed by the pooled path's own text.
    std::unordered_map<std::string_view, std::weak_ptr<const Pooled>> paths_;
};

}  // namespace

ImageFile::ImageFile(std::filesystem::path url, Date modificationDate, bool hasXMPSidecar)
    : ImageFile(identity(url), url, UUID::random(), modificationDate, hasXMPSidecar) {}

ImageFile::ImageFile(UUID id, std::filesystem::path url, UUID folderID, Date modificationDate, bool hasXMPSidecar)
    : hasXMPSidecar(hasXMPSidecar),
      id_(id),
      url_(PathPool::shared().intern(std::move(url))),
      folderID_(folderID),
      modificationDate_(modificationDate) {}

UUID ImageFile::identity(const std::filesystem::path& url) {
    return UUID::named(platform::standardizedPath(url).native());
}

std::optional<PixelSize> ImageFile::pixelSize() const {
    if (cachedSize) return cachedSize;
    return ImageFactsSource::current()->pixelSize(url());
}

// What a moved-from value answers.
const std::filesystem::path& ImageFile::noURL() {
    static const std::filesystem::path empty;
    return empty;
}

}  // namespace vt
