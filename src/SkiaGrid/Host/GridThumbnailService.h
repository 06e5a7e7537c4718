// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/Picture.h"
#include "SkiaGrid/Host/GridThumbnailTarget.h"
#include "SkiaGrid/Host/ThumbnailDelivery.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt {

class FolderPreviewCache;
class MultiResolutionCache;

// What the thumbnail service calls; each entry has a default.
struct GridThumbnailServices {
    // Delivers the folder's icon (or a null picture) on any thread.
    using FolderIconProvider =
        std::function<void(const std::filesystem::path&, std::function<void(const platform::Picture&)>)>;
    // Main thread: the mosaic of the shared folder whose local copy is rooted at the folder.
    using MosaicProvider = std::function<std::optional<platform::Picture>(const std::filesystem::path&)>;
    using PreviewExtractor = std::function<std::optional<platform::Picture>(const std::filesystem::path&, int)>;

    MultiResolutionCache* cache = nullptr;             // unset: the shared cache
    FolderPreviewCache* folderPreviews = nullptr;      // unset: the shared folder preview cache
    FolderIconProvider folderIcon;                     // unset: folders show no icon first
    MosaicProvider sharedFolderMosaic;                 // unset: the folder thumbnail mirror's
    PreviewExtractor embeddedPreview;                  // unset: embeddedRawPreview
    platform::QueuePtr queue;                          // unset: the grid's request queue
};

// Answers the grid's thumbnail requests off the main thread. An image gets the cache level
// that serves the requested size under its current develop state, else a generation of that
// level in the visible lane, and a camera RAW file meanwhile its embedded preview. A folder
// gets its icon, then its composite preview, or the mosaic of a shared folder.
class GridThumbnailService : public std::enable_shared_from_this<GridThumbnailService> {
public:
    using Services = GridThumbnailServices;
    using FolderIconProvider = GridThumbnailServices::FolderIconProvider;

    static std::shared_ptr<GridThumbnailService> make(Services services = {});
    explicit GridThumbnailService(Services services);

    // "plumbrook.grid.thumbnail-requests": concurrent, utility.
    static const platform::QueuePtr& requestQueue();
    // 256, 512, 1024 or 2048: the smallest level at least the requested size.
    static Resolution levelForPixelSize(int pixelSize);

    static constexpr double kFolderRetryDelay = 2.0;  // seconds
    // A folder whose preview keeps failing is asked again this many times, then keeps its
    // icon until it changes on disk or a file is copied into it.
    static constexpr int kMaxFolderPreviewRetries = 5;
    static constexpr double kSlowDeliveryMs = 100;

    // Main thread: produces the answer on the request queue; nothing is merged here (the
    // cache merges generations of one level).
    void request(std::weak_ptr<GridThumbnailTarget> target, std::filesystem::path url, bool isFolder, int pixelSize);
    // Main thread: the view stopped waiting for the answer (the cell left the screen before
    // it came). A production not started yet is skipped; a generation still queued for the
    // cell alone leaves the cache's list, so the rows scrolled past do not hold up the ones
    // in sight. Nothing is delivered for a withdrawn request.
    void withdraw(const std::filesystem::path& url, int pixelSize);
    // Main thread: the folder changed; its preview may be retried again.
    void forgetFolderRetries(const std::filesystem::path& folder);

    // Run on the request queue by request(); public for tests that drive one thread.
    void produceImage(const std::weak_ptr<GridThumbnailTarget>& target, const std::filesystem::path& url, int pixelSize);
    void produceFolder(const std::weak_ptr<GridThumbnailTarget>& target, const std::filesystem::path& url, int pixelSize);

private:
    using TimePoint = std::chrono::system_clock::time_point;

    MultiResolutionCache& cache() const;
    FolderPreviewCache& folderPreviews() const;
    void deliverFinal(std::optional<platform::Picture> image, const std::filesystem::path& url, int pixelSize,
                      ThumbnailDelivery& delivery, TimePoint t0, const std::weak_ptr<GridThumbnailTarget>& target);
    void deliverFolderPreview(const std::optional<platform::Picture>& preview, const std::filesystem::path& url,
                              int pixelSize, std::optional<std::filesystem::file_time_type> modified,
                              const std::weak_ptr<GridThumbnailTarget>& target);
    void folderPreviewMissing(const std::filesystem::path& url, int pixelSize,
                              std::optional<std::filesystem::file_time_type> modified,
                              const std::weak_ptr<GridThumbnailTarget>& target);

    Services services_;

    // Requests handed to the queue and not yet started, by "path#size", with their number:
    // a withdrawal takes the entry out and the production then does nothing.
    std::mutex openLock_;
    std::unordered_map<std::string, std::uint64_t> notStarted_;
    std::uint64_t lastRequest_ = 0;  // main thread

    struct FolderRetries {
        std::optional<std::filesystem::file_time_type> modified;
        int count = 0;
    };
    // Main thread.
    std::map<std::string, FolderRetries> folderRetries_;
};

}  // namespace vt
