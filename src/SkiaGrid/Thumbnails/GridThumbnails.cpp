// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridThumbnails.h"

#include "Cache/TexturePreloader/LevelTexture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/Thumbnails/GridTextureBudget.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace {

// Carries the host's thumbnails from their arrival to the texture cache. setThumbnail numbers each
// answer and sends its bitmap to a conversion slot; the result comes back to the main thread in
// queueUpload, which drops outdated answers and queues the rest for flushUploads to install in
// short batches. While drawing, imageForItem looks textures up and asks the host for missing ones,
// and endFrame withdraws requests no longer wanted. The interaction gate stops requests and
// installs during a zoom, and one armed check starts them again afterwards. Posted work holds only
// a weak pointer, so it does nothing once the grid is gone.
std::chrono::steady_clock::time_point mediaNow() { return platform::Clock::current().uptime(); }

// The host's bitmap as the grid draws it: sRGB, premultiplied RGBA8, with its halved levels.
GridTextureRef convertThumbnail(const platform::Picture& image) {
    // A bitmap without pixels gives no texture, so its key goes on to the install like one the
    // host had no answer for.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return nullptr;
    return GridTexture::withMipmaps(makeLevelTexture(image));
}

}  // namespace

std::shared_ptr<GridThumbnails> GridThumbnails::create(Options options) {
    // Shared ownership is required, as weak_from_this() serves each posted callback; the private
    // Passkey keeps other code from calling the public constructor that make_shared needs.
    return std::make_shared<GridThumbnails>(Passkey{}, std::move(options));
}

// log_ is initialised after cache_, so lines about the budget go straight to the log file instead
// of through log().
GridThumbnails::GridThumbnails(Passkey, Options options)
    : cache_(options.budgetBytes ? *options.budgetBytes
                                 : gridTextureBudget(platform::UserDefaults::standard(),
                                                     [](std::string line) { VT_LOG(line); })),
      conversions_(DecodeSlotQueue::make(
          options.conversionSlots.value_or(DecodeSlotQueue::defaultSlotCount()), options.conversionLine,
          options.conversionQueue ? options.conversionQueue : platform::DispatchQueue::global(platform::QoS::utility))),
      log_(std::move(options.log)) {}

void GridThumbnails::log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        VT_LOG(line);
}

void GridThumbnails::needsRender() {
    if (onNeedsRender) onNeedsRender();
}

GridThumbnails::Image GridThumbnails::imageForItem(const GridItemRef& item, int desired, bool requesting) {
    const std::string path = thumbPath(item->url());
    // During a zoom the lookup may not request, so it marks no key pending and a later frame can
    // still ask for it.
    const auto found = cache_.lookup(path, desired, requesting && !userIsInteracting());
    if (found.requestNeeded && onRequest) onRequest(item, desired);
    return {found.image, found.stamp};
}

void GridThumbnails::endFrame() {
    // Taken even when nobody listens for withdrawals: taking them is what clears their pending
    // state, so that a returning cell asks again.
    const std::vector<ThumbKey> unwanted = cache_.takeUnwantedPending();
    if (!onWithdraw) return;
    for (const ThumbKey& key : unwanted) onWithdraw(std::filesystem::path(key.path), key.pixelSize);
}

std::int64_t GridThumbnails::pendingTurnsForItem(const PBGridItem& item, std::uint64_t stamp) const {
    if (item.url().empty()) return 0;
    return cache_.pendingTurns(thumbPath(item.url()), stamp);
}

// MARK: answers from the host

void GridThumbnails::setThumbnail(const platform::Picture& image, const std::filesystem::path& url, int pixelSize) {
    // Leaves before the answer is counted, so inFlight_ needs no matching decrement.
    if (url.empty()) return;
    ThumbKey key = thumbKey(url, pixelSize);
    // Counted before it is numbered: when an invalidation on the main thread sees no answer in
    // flight, a number taken afterwards is newer than that invalidation.
    ++inFlight_;
    const std::uint64_t delivery = ++deliveries_;
    std::weak_ptr<GridThumbnails> weak = weak_from_this();
    // A null picture needs no conversion and may overtake an older bitmap of its key still being
    // converted; the delivery numbers sort that out.
    if (image.isNull()) {
        platform::onMain([weak, key = std::move(key), delivery]() mutable {
            if (auto self = weak.lock()) self->queueUpload(std::move(key), nullptr, delivery);
        });
        return;
    }
    std::string slotKey = key.text();
    // Both ways out, converted or dropped, return to the main thread and end in deliveryHandled(),
    // which keeps inFlight_ balanced.
    conversions_->submit(
        std::move(slotKey),
        [weak, image, key, delivery] {
            GridTextureRef texture = convertThumbnail(image);
            platform::onMain([weak, key, texture = std::move(texture), delivery]() mutable {
                if (auto self = weak.lock()) self->queueUpload(std::move(key), std::move(texture), delivery);
            });
        },
        [weak, key](DecodeSlotQueue::DropReason reason) {
            platform::onMain([weak, key, reason] {
                if (auto self = weak.lock()) self->conversionDropped(key, reason);
            });
        });
}

bool GridThumbnails::predatesInvalidation(const ThumbKey& key, std::uint64_t delivery) const {
    // Numbers start at 1 and this mark at 0, so nothing is outdated at first. With a path
    // invalidated through 5, its answer 5 is refused and 6 is accepted.
    if (delivery <= allInvalidatedThrough_) return true;
    const auto found = invalidatedThrough_.find(key.path);
    return found != invalidatedThrough_.end() && delivery <= found->second;
}

void GridThumbnails::deliveryHandled() {
    // With nothing in flight the marks have no answer left to stop, and later answers get higher
    // numbers, so the map does not grow for good.
    if (--inFlight_ == 0) invalidatedThrough_.clear();
}

void GridThumbnails::queueUpload(ThumbKey key, GridTextureRef texture, std::uint64_t delivery) {
    // Must be decided before deliveryHandled(), which may clear the very marks that
    // predatesInvalidation() reads.
    const bool outdated = predatesInvalidation(key, delivery) || cache_.hasLaterDelivery(key, delivery);
    deliveryHandled();
    if (outdated) return;
    cache_.uploads().push({std::move(key), std::move(texture), delivery});
    armUploadFlush();
}

void GridThumbnails::conversionDropped(const ThumbKey& key, DecodeSlotQueue::DropReason reason) {
    deliveryHandled();
    // A later answer of the same key is on its way; an answer lost to a full line is asked
    // again when its cell is next drawn.
    if (reason == DecodeSlotQueue::DropReason::overflow) cache_.forgetPending(key);
}

// MARK: installs

void GridThumbnails::armUploadFlush() {
    // One flush at a time is armed, however many uploads arrive before it runs.
    if (uploadFlushArmed_ || cache_.uploads().empty()) return;
    uploadFlushArmed_ = true;
    std::weak_ptr<GridThumbnails> weak = weak_from_this();
    auto flush = [weak] {
        if (auto self = weak.lock()) {
            // Cleared before the flush, as flushUploads() arms the next one for what it leaves;
            // with the flag still set that call would do nothing and the rest would wait.
            self->uploadFlushArmed_ = false;
            self->flushUploads();
        }
    };
    if (userIsInteracting())
        platform::onMainAfter(platform::Duration(kInteractionFlushDelaySeconds), std::move(flush));
    else
        platform::onMain(std::move(flush));
}

void GridThumbnails::flushUploads() {
    if (cache_.uploads().empty()) return;
    // Asked again here because a zoom may have begun after this flush was armed.
    if (userIsInteracting()) {
        armUploadFlush();
        return;
    }
    const auto start = mediaNow();
    std::size_t installed = 0;
    while (!cache_.uploads().empty() && installed < kInstallsPerFlush) {
        // The time is checked between installs, so one that has begun is finished even if it runs
        // past the limit.
        if (platform::Duration(mediaNow() - start).count() >= kFlushSeconds) break;
        PendingUpload upload = cache_.uploads().popOldest();
        const std::string keyText = upload.key.text();
        if (!cache_.install(upload.key, std::move(upload.texture), upload.delivery))
            log("[PBSkiaGridView] install FAILED for " + keyText);
        ++installed;
    }
    needsRender();
    // What is left goes in a later main thread turn, which lets other work run in between; with an
    // empty queue this arms nothing.
    armUploadFlush();
}

// MARK: interaction

bool GridThumbnails::userIsInteracting() const { return gate_.isInteracting(mediaNow()); }

void GridThumbnails::noteInteraction() {
    const auto now = mediaNow();
    gate_.note(now);
    // Further changes only move the gate's time, not the armed check. With changes at 0 s and 0.9
    // s the check runs at 1.02 s, finds the zoom still on and arms another 0.90 s later, at 1.92
    // s.
    if (!resumeArmed_) armResumeCheck(gate_.resumeDelay(now));
}

void GridThumbnails::noteInteractionResume() {
    if (!resumeArmed_) armResumeCheck(gate_.resumeDelay(mediaNow()));
}

void GridThumbnails::armResumeCheck(platform::Duration delay) {
    resumeArmed_ = true;
    std::weak_ptr<GridThumbnails> weak = weak_from_this();
    platform::onMainAfter(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared first, or noteInteractionResume() below would take a check for armed and leave
        // none running.
        self->resumeArmed_ = false;
        if (self->userIsInteracting()) {
            self->noteInteractionResume();
            return;
        }
        // The frame asks for the cells now in view; the waiting installs go in.
        self->needsRender();
        self->flushUploads();
    });
}

// MARK: invalidation and rotation

void GridThumbnails::invalidateThumbnailForURL(const std::filesystem::path& url) {
    const std::string path = thumbPath(url);
    // Marks the answers given so far, whose conversions may still finish with the old picture;
    // with none in flight there is nothing to mark.
    if (inFlight_.load() > 0) invalidatedThrough_[path] = deliveries_.load();
    cache_.invalidate(path);
    needsRender();
}

void GridThumbnails::invalidateAllThumbnails() {
    if (inFlight_.load() > 0) allInvalidatedThrough_ = deliveries_.load();
    // The mark for every path covers each number given so far, so the marks of single paths add
    // nothing.
    invalidatedThrough_.clear();
    cache_.invalidateAll();
    needsRender();
}

void GridThumbnails::noteRotationForURL(const std::filesystem::path& url, std::int64_t quarterTurns) {
    // The cache belongs to the main thread, so a call from another thread posts itself there and
    // returns before the rotation is noted.
    if (!platform::MainQueue::isMainThread()) {
        std::weak_ptr<GridThumbnails> weak = weak_from_this();
        platform::onMain([weak, url, quarterTurns] {
            if (auto self = weak.lock()) self->noteRotationForURL(url, quarterTurns);
        });
        return;
    }
    const std::string path = thumbPath(url);
    if (path.empty()) return;
    cache_.noteRotation(path, quarterTurns);
    needsRender();
}

}  // namespace vt
