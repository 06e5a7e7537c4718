// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Image/Picture.h"
#include "SkiaGrid/Model/PBGridItem.h"
#include "SkiaGrid/Thumbnails/DecodeSlotQueue.h"
#include "SkiaGrid/Thumbnails/GridTextureCache.h"
#include "SkiaGrid/Thumbnails/InteractionGate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt {

// How a grid's thumbnails are kept and converted.
struct GridThumbnailOptions {
    // Conversions that may wait for a slot; beyond it the oldest waiting answer is dropped
    // and its key asked again when its cell is next drawn.
    static constexpr std::size_t kDefaultConversionLine = 1024;

    // Bytes of all textures; unset: the user default "VTGridTextureBudgetBytes".
    std::optional<std::int64_t> budgetBytes;
    // Conversions at a time; unset: 2, or the processors less 2 on 5 or more.
    std::optional<int> conversionSlots;
    std::size_t conversionLine = kDefaultConversionLine;
    // Where conversions run; unset: the global utility queue.
    platform::QueuePtr conversionQueue;
    // Failed installs; unset: the log file.
    std::function<void(std::string)> log;
};

// The grid's thumbnails between the host and the screen: lookups while drawing, requests to
// the host for what is missing, the host's answers converted off the main thread and
// installed on it in small time-boxed batches, all held back while the user zooms;
// invalidation and pending rotations. Main thread, except where a call says otherwise.
class GridThumbnails : public std::enable_shared_from_this<GridThumbnails> {
    struct Passkey {};

public:
    using LogSink = std::function<void(std::string)>;

    // One flush installs at most this many thumbnails, and starts no install after 4 ms.
    static constexpr std::size_t kInstallsPerFlush = 12;
    static constexpr double kFlushSeconds = 0.004;
    // While the user zooms a flush waits this long before it looks again.
    static constexpr double kInteractionFlushDelaySeconds = 1.0;
    using Options = GridThumbnailOptions;

    static std::shared_ptr<GridThumbnails> create(Options options = {});
    GridThumbnails(Passkey, Options options);

    // Set by the view: a frame is needed; the host is to be asked for a thumbnail.
    std::function<void()> onNeedsRender;
    std::function<void(const GridItemRef& item, int pixelSize)> onRequest;
    // A requested key whose cell the last frame no longer drew: the host may drop the work.
    std::function<void(const std::filesystem::path& url, int pixelSize)> onWithdraw;

    struct Image {
        GridTextureRef image;
        std::uint64_t stamp = GridTextureCache::kNoStamp;
    };
    // The thumbnail to draw for the item at the desired size, or a neighbouring size; with
    // `requesting`, and unless the user is zooming, a missing or stale key is asked of the
    // host once.
    Image imageForItem(const GridItemRef& item, int desired, bool requesting);
    // Quarter turns to apply to the item's thumbnail installed at `stamp`.
    std::int64_t pendingTurnsForItem(const PBGridItem& item, std::uint64_t stamp) const;

    // The host's answer for the URL at the pixel size: a bitmap, or a null picture when it
    // has none (the key then fails and is not asked again until invalidated). Any thread;
    // the conversion runs on a conversion slot, the install on the main thread.
    void setThumbnail(const platform::Picture& image, const std::filesystem::path& url, int pixelSize);
    void invalidateThumbnailForURL(const std::filesystem::path& url);
    void invalidateAllThumbnails();
    // Quarter turns (clockwise positive) the file's thumbnails are to show before its new
    // thumbnails arrive. Any thread.
    void noteRotationForURL(const std::filesystem::path& url, std::int64_t quarterTurns);

    // Pinch, the modified wheel and size changes call this: while the cell side changes, the
    // size the cells want changes every frame. Scrolling, pointer and keys hold nothing back:
    // a cell that only passes by has its request withdrawn by the next frame (endFrame).
    void noteInteraction();
    bool userIsInteracting() const;
    void flushUploads();
    void evictIfNeeded() { cache_.evictIfNeeded(); }
    void beginFrame() { cache_.beginFrame(); }
    // Withdraws the requests of cells this frame no longer drew.
    void endFrame();

    GridTextureCache& cache() { return cache_; }
    const GridTextureCache& cache() const { return cache_; }
    // Answers handed over and not yet queued for install or dropped.
    std::int64_t deliveriesInFlight() const { return inFlight_.load(); }

private:
    void queueUpload(ThumbKey key, GridTextureRef texture, std::uint64_t delivery);
    void conversionDropped(const ThumbKey& key, DecodeSlotQueue::DropReason reason);
    bool predatesInvalidation(const ThumbKey& key, std::uint64_t delivery) const;
    void deliveryHandled();
    void armUploadFlush();
    void noteInteractionResume();
    void armResumeCheck(platform::Duration delay);
    void needsRender();
    void log(const std::string& line) const;

    GridTextureCache cache_;
    InteractionGate gate_;
    std::shared_ptr<DecodeSlotQueue> conversions_;
    LogSink log_;
    bool uploadFlushArmed_ = false;
    bool resumeArmed_ = false;

    // Answers are numbered as the host gives them, so that an older one whose conversion
    // finishes late never replaces a newer one, nor comes back after its file was
    // invalidated.
    std::atomic<std::uint64_t> deliveries_{0};
    std::atomic<std::int64_t> inFlight_{0};
    // Main thread: answers up to these numbers predate an invalidation of the path (of
    // every path); kept only while answers are in flight.
    std::unordered_map<std::string, std::uint64_t> invalidatedThrough_;
    std::uint64_t allInvalidatedThrough_ = 0;
};

}  // namespace vt
