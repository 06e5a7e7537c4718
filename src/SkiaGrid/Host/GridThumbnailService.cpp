// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/GridThumbnailService.h"

#include "Cache/FolderPreview/FolderPreviewCache.h"
#include "Cache/MultiResolutionCache.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageSource.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SkiaGrid/Host/EmbeddedRawPreview.h"
#include "Utils/Logging/Log.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;
using platform::Picture;

namespace {

// Answers a cell's request with one or more setThumbnail calls, starting on a request queue.
// Images come from a valid level file, a placeholder or a new generation, during which provisional
// pictures may be shown. Folders show an icon, then their composite preview, else a shared-folder
// mosaic, else a limited number of delayed retries. Targets are held weakly, so a closed view just
// misses its answer, while the queued work keeps the service alive. withdraw cancels a request
// that has not started, or else the cache's queued level.
bool isX3F(const std::string& extension) { return extension == "x3f"; }

// Measured on the wall clock, so a clock change can distort it. The result serves only log lines
// and the test for a slow delivery.
std::int64_t millisecondsSince(std::chrono::system_clock::time_point start) {
    const auto elapsed = platform::Clock::current().now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// The view is kept alive for the length of this call only; if it is gone, the picture is dropped.
void handOver(const std::weak_ptr<GridThumbnailTarget>& target, const Picture& image, const fs::path& url,
              int pixelSize) {
    if (auto view = target.lock()) view->setThumbnail(image, url, pixelSize);
}

// Nothing when the file cannot be opened or decoded; deliverFinal then decides between a
// placeholder and an empty picture.
std::optional<Picture> readLevelFile(const fs::path& file) {
    auto source = platform::ImageSource::open(file);
    if (!source) return std::nullopt;
    auto picture = source->decode();
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

std::optional<fs::file_time_type> modificationTime(const fs::path& folder) {
    std::error_code error;
    const auto time = fs::last_write_time(folder, error);
    if (error) return std::nullopt;
    return time;
}

}  // namespace

// The service has to be owned by a shared_ptr, because its methods call shared_from_this to stay
// alive inside queued work.
std::shared_ptr<GridThumbnailService> GridThumbnailService::make(Services services) {
    return std::make_shared<GridThumbnailService>(std::move(services));
}

GridThumbnailService::GridThumbnailService(Services services) : services_(std::move(services)) {
    // Fills the entries the later code calls without testing. folderIcon stays unset if none was
    // given, and produceFolder checks for that.
    if (!services_.embeddedPreview) services_.embeddedPreview = embeddedRawPreview;
    if (!services_.queue) services_.queue = requestQueue();
    if (!services_.sharedFolderMosaic)
        services_.sharedFolderMosaic = [](const fs::path& folder) {
            return FolderThumbMirror::shared().imageForLocalCopy(SharedFolderParticipantService::shared(), folder);
        };
}

const platform::QueuePtr& GridThumbnailService::requestQueue() {
    // One queue for every service that brings none of its own. It is concurrent, so requests may
    // overlap and finish in a different order than they were made.
    static const platform::QueuePtr queue =
        platform::DispatchQueue::concurrent("plumbrook.grid.thumbnail-requests", platform::QoS::utility);
    return queue;
}

Resolution GridThumbnailService::levelForPixelSize(int pixelSize) {
    // Bounds are inclusive: 256 gives tiny, 257 small, and everything above 1024 large.
    // produceImage and withdraw must both use this mapping, or a withdrawal would name another
    // level than the one queued.
    if (pixelSize <= 256) return Resolution::tiny;
    if (pixelSize <= 512) return Resolution::small;
    if (pixelSize <= 1024) return Resolution::medium;
    return Resolution::large;
}

MultiResolutionCache& GridThumbnailService::cache() const {
    return services_.cache ? *services_.cache : MultiResolutionCache::shared();
}

FolderPreviewCache& GridThumbnailService::folderPreviews() const {
    return services_.folderPreviews ? *services_.folderPreviews : FolderPreviewCache::shared();
}

namespace {

// The size is part of the key, so the same file asked for at 256 and at 512 makes two independent
// requests.
std::string requestKey(const fs::path& url, int pixelSize) { return url.string() + "#" + std::to_string(pixelSize); }

}  // namespace

void GridThumbnailService::request(std::weak_ptr<GridThumbnailTarget> target, fs::path url, bool isFolder,
                                   int pixelSize) {
    std::string key = requestKey(url, pixelSize);
    const std::uint64_t number = ++lastRequest_;
    {
        std::lock_guard guard(openLock_);
        // Registered before the block is queued; otherwise the block could run first, find no
        // entry and drop the request. A repeated request overwrites the number: if 7 is followed
        // by 8 for the same key, block 7 sees 8 and returns, and only block 8 does the work.
        notStarted_[key] = number;
    }
    services_.queue->async([self = shared_from_this(), target = std::move(target), url = std::move(url), isFolder,
                            pixelSize, key = std::move(key), number] {
        {
            std::lock_guard guard(self->openLock_);
            const auto open = self->notStarted_.find(key);
            if (open == self->notStarted_.end() || open->second != number) return;  // withdrawn meanwhile
            // From here on withdraw no longer finds the request and turns to the cache instead.
            self->notStarted_.erase(open);
        }
        if (isFolder) self->produceFolder(target, url, pixelSize);
        else self->produceImage(target, url, pixelSize);
    });
}

void GridThumbnailService::withdraw(const fs::path& url, int pixelSize) {
    {
        std::lock_guard guard(openLock_);
        // Erasing the entry is enough: the queued block finds it missing and returns without doing
        // anything.
        if (notStarted_.erase(requestKey(url, pixelSize))) return;
    }
    // A camera RAW file may already show its embedded preview, which only the final answer
    // replaces: its generation stays.
    if (isRawFileExtension(platform::lowercaseExtension(url))) return;
    cache().withdrawQueuedLevel(url, levelForPixelSize(pixelSize));
}

void GridThumbnailService::produceImage(const std::weak_ptr<GridThumbnailTarget>& target, const fs::path& url,
                                        int pixelSize) {
    const Resolution level = levelForPixelSize(pixelSize);
    // Shared by the final answer and the provisional pictures, which may come from different
    // threads; it records whether the final one has been given.
    auto delivery = std::make_shared<ThumbnailDelivery>();
    const auto t0 = platform::Clock::current().now();
    const std::string extension = platform::lowercaseExtension(url);
    MultiResolutionCache& levels = cache();

    // Goes straight to the placeholder in deliverFinal, without starting monitoring or generation
    // in the cache.
    if (isX3F(extension)) {
        deliverFinal(std::nullopt, url, pixelSize, *delivery, t0, target);
    } else {
        levels.startSidecarMonitoring(url, FileMonitor::Holder::browser);
        levels.markVisible(url);
        // Read once, so that the validity test and the path of the level file refer to the same
        // transform.
        const XMPTransformState state = levels.xmpTransform(url);
        if (levels.isCacheValid(url, level, state)) {
            deliverFinal(readLevelFile(levels.levelURL(url, level, state)), url, pixelSize, *delivery, t0, target);
        } else if (levels.isUndecodable(url)) {
            deliverFinal(std::nullopt, url, pixelSize, *delivery, t0, target);
        } else {
            // The cache merges this with a running generation of the same level and state.
            auto answer = levels.levelImageFromResult(
                [self = shared_from_this(), url, pixelSize, delivery, t0, target](std::optional<Picture> image) {
                    self->deliverFinal(std::move(image), url, pixelSize, *delivery, t0, target);
                });
            // The cell shows the level's picture while its file is encoded; the file's picture
            // follows as the final answer.
            auto showPicture = [delivery, target, url, pixelSize](const Picture& picture) {
                if (!picture.isNull())
                    delivery->deliverProvisional([&] { handOver(target, picture, url, pixelSize); });
            };
            // The answer arrives through the callback, so this thread can go on to the embedded
            // preview in the meantime. The callback holds its own reference to the queue, and a
            // cancelled result ends the request without calling the view.
            levels.generateCache(
                url, level, 0, Lane::visible, 0,
                [answer = std::move(answer), queue = services_.queue](const LevelResult& result) {
                    // Withdrawn (or the cache went away): the view no longer waits.
                    if (isCancellation(result)) return;
                    // The level file is read on the request queue, not on the cache's answer queue:
                    // that queue gives one answer at a time, and each cell's decode
                    // there would hold up the answers of every cell after it.
                    queue->async([answer, result] { answer(result); });
                },
                std::move(showPicture));
        }
    }

    // Only a generation still pending leaves the request open for the embedded preview;
    // camera RAW files carry one worth showing meanwhile.
    if (!isRawFileExtension(extension) || delivery->finalDelivered()) return;
    const auto t1 = platform::Clock::current().now();
    // Extraction competes with the generation started above. If the final answer wins,
    // deliverProvisional is still called and the delivery object has to sort out the late preview.
    auto preview = services_.embeddedPreview(url, pixelSize);
    if (!preview || preview->isNull()) return;
    VT_BLOG("⚡ PREVIEW embedded " + std::to_string(millisecondsSince(t1)) + " ms — " + url.filename().string() +
            " @" + std::to_string(pixelSize) + "px");
    // The lambda refers to local variables, so deliverProvisional must run it before returning and
    // must not store it.
    delivery->deliverProvisional([&] { handOver(target, *preview, url, pixelSize); });
}

void GridThumbnailService::deliverFinal(std::optional<Picture> image, const fs::path& url, int pixelSize,
                                        ThumbnailDelivery& delivery, TimePoint t0,
                                        const std::weak_ptr<GridThumbnailTarget>& target) {
    const std::int64_t ms = millisecondsSince(t0);
    const std::string name = url.filename().string();
    if (ms > kSlowDeliveryMs)
        VT_BLOG("🐢 GRID: " + name + " @" + std::to_string(pixelSize) + "px delivered in " + std::to_string(ms) + " ms");
    if (!image || image->isNull()) {
        const std::string extension = platform::lowercaseExtension(url);
        // The cache is asked again here because a generation may have marked the file undecodable
        // since the first test. Other failures get no placeholder.
        if (isVectorDocument(url) || isX3F(extension) || cache().isUndecodable(url))
            image = VectorDocumentRenderer::placeholderImage(url, pixelSize);
    }
    if (!image || image->isNull()) VT_BLOG("🖤 GRID: nil thumbnail for " + name + " @" + std::to_string(pixelSize) + "px");
    // A failure is handed over as an empty picture, so the view hears that the request has ended
    // instead of waiting on.
    const Picture answer = image ? *image : Picture();
    delivery.deliverFinal([&] { handOver(target, answer, url, pixelSize); });
}

void GridThumbnailService::produceFolder(const std::weak_ptr<GridThumbnailTarget>& target, const fs::path& url,
                                         int pixelSize) {
    FolderPreviewCache& previews = folderPreviews();
    // The modification time is taken before the preview is made. If the folder changes during that
    // work, the next attempt carries a different time and starts with a fresh retry count.
    auto deliverPreview = [self = shared_from_this(), target, url, pixelSize,
                           modified = modificationTime(url)](std::optional<Picture> preview) {
        self->deliverFolderPreview(preview, url, pixelSize, modified, target);
    };
    // With a preview already cached the icon step is skipped, so the cell does not flash an icon
    // first.
    if (previews.cachedPreview(url) || !services_.folderIcon) {
        previews.preview(url, std::move(deliverPreview));
        return;
    }
    // The icon stands in until the composite preview arrives.
    services_.folderIcon(url, [self = shared_from_this(), target, url, pixelSize,
                               deliverPreview = std::move(deliverPreview)](const Picture& icon) mutable {
        if (!icon.isNull()) handOver(target, icon, url, pixelSize);
        // Asked for only after the icon was handed over, so a late icon cannot replace the
        // finished preview. An empty icon is left out, but the preview is still requested.
        self->folderPreviews().preview(url, std::move(deliverPreview));
    });
}

void GridThumbnailService::deliverFolderPreview(const std::optional<Picture>& preview, const fs::path& url,
                                                int pixelSize, std::optional<fs::file_time_type> modified,
                                                const std::weak_ptr<GridThumbnailTarget>& target) {
    if (preview && !preview->isNull()) {
        handOver(target, *preview, url, pixelSize);
        return;
    }
    // The retry bookkeeping has no lock and is kept on the main thread, so a missing preview is
    // dealt with there.
    platform::onMain([self = shared_from_this(), url, pixelSize, modified, target] {
        self->folderPreviewMissing(url, pixelSize, modified, target);
    });
}

void GridThumbnailService::folderPreviewMissing(const fs::path& url, int pixelSize,
                                                std::optional<fs::file_time_type> modified,
                                                const std::weak_ptr<GridThumbnailTarget>& target) {
    if (services_.sharedFolderMosaic) {
        // Tried before the emptiness test, so a folder with no local photos can still show a
        // mosaic.
        if (auto mosaic = services_.sharedFolderMosaic(url); mosaic && !mosaic->isNull()) {
            handOver(target, *mosaic, url, pixelSize);
            return;
        }
    }
    // The emptiness test looks at the folder on disk: off the main thread.
    services_.queue->async([self = shared_from_this(), url, modified, target] {
        if (self->folderPreviews().isKnownEmpty(url)) return;  // the folder keeps its icon
        platform::onMain([self, url, modified, target] {
            // Creates the entry on the first failure. A changed modification time resets the
            // count, so new content earns new attempts; two unreadable times compare equal and
            // keep counting. The reference is used inside this block only, since the entry may be
            // erased before the delayed block runs.
            FolderRetries& retries = self->folderRetries_[url.string()];
            if (retries.modified != modified) retries = {modified, 0};
            // A folder whose preview never succeeds keeps its icon instead of being asked
            // for every two seconds for as long as it is on screen.
            if (retries.count >= kMaxFolderPreviewRetries) return;
            ++retries.count;
            // The retry goes through the view, so nothing happens if it has closed during the
            // delay.
            platform::onMainAfter(platform::Duration(kFolderRetryDelay), [target, url] {
                if (auto view = target.lock()) view->invalidateThumbnail(url);
            });
        });
    });
}

// Gives the folder a full set of attempts again. Call it on the main thread, where the map is
// otherwise changed without a lock.
void GridThumbnailService::forgetFolderRetries(const fs::path& folder) { folderRetries_.erase(folder.string()); }

}  // namespace vt
