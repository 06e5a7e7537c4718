// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/TexturePreloader/TexturePreloader.h"

#include "Cache/MultiResolutionCache.h"
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Cache/TexturePreloader/TexturePreloaderBudget.h"
#include "Cache/TexturePreloader/TextureTiers.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/SharedPaths.h"
#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;
using platform::DispatchQueue;
using platform::QoS;

namespace {

// Fills two RAM tiers with textures in the background, first a 256 px pass, then a 512 px pass
// over the same list. Starting a warm-up cancels the old handles and raises a generation number; a
// pass compares that number before it looks at an image and again when it stores a texture, so
// superseded work drops out. Tier contents are reached through cacheQueue, while the published
// counts change in blocks handed to the main queue.
const char* tierLabel(bool highResolution) { return highResolution ? "512px" : "256px"; }

Resolution tierLevel(bool highResolution) { return highResolution ? Resolution::small : Resolution::tiny; }

}  // namespace

// State of one walk over the list for one tier. It is shared so that it outlives a pause: the
// delayed work item goes on with the same index and counters. One work item at a time runs a pass,
// so the counters need no lock.
struct TexturePreloader::Pass {
    // Shared by both passes of a warm-up, so the 512 px pass takes a pointer and not a second
    // list.
    std::shared_ptr<const std::vector<std::shared_ptr<const URL>>> urls;
    bool highResolution = false;
    std::uint64_t generation = 0;
    // Handed on to the 512 px pass, so the time that pass reports includes the 256 px pass before
    // it.
    std::chrono::steady_clock::time_point start;
    std::shared_ptr<PreloadTask> task;

    std::size_t index = 0;
    // Taken when the image at `index` was found missing, before its load.
    TextureTiers::Stamp loadBegan = 0;
    std::int64_t success = 0;
    std::int64_t skipped = 0;
    // Counts images without a usable level, and also textures that went stale while they were
    // loading.
    std::int64_t notYetCached = 0;
    std::int64_t failed = 0;
};

// ---- Creation

TexturePreloader& TexturePreloader::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<TexturePreloader>> instance([] {
        Options options;
        options.budgetBytes = texturePreloaderBudget(platform::UserDefaults::standard(),
                                                     [](std::string line) { VT_BLOG(std::move(line)); });
        return create(MultiResolutionCache::shared(), platform::NotificationCenter::defaultCenter(),
                      std::move(options));
    }());
    return *instance.get();
}

// The observers are registered after construction because weak_from_this() is empty until a
// shared_ptr owns the object; registered in the constructor, their callbacks would never find the
// preloader.
std::shared_ptr<TexturePreloader> TexturePreloader::create(MultiResolutionCache& cache,
                                                           platform::NotificationCenter& center, Options options) {
    auto preloader = std::make_shared<TexturePreloader>(Passkey{}, cache, center, std::move(options));
    preloader->registerObservers();
    return preloader;
}

// A budget of zero or less is raised to 1 byte, so the tiers start with a positive limit.
TexturePreloader::TexturePreloader(Passkey, MultiResolutionCache& cache, platform::NotificationCenter& center,
                                   Options options)
    : cacheQueue(DispatchQueue::serial("com.plumbrook.texturepreloader", QoS::userInitiated)),
      cache_(cache),
      center_(center),
      log_(std::move(options.log)),
      tiers_(std::make_unique<TextureTiers>(std::max<std::int64_t>(options.budgetBytes, 1))) {}

// A pass's work item holds a shared_ptr to the preloader, so destruction waits until none is
// queued or running. The observers hold weak pointers and do not delay it.
TexturePreloader::~TexturePreloader() {
    for (const auto& token : invalidationObservers) center_.removeObserver(token);
    std::lock_guard lock(taskLock);
    if (preloadingTask256) preloadingTask256->cancelled = true;
    if (preloadingTask512) preloadingTask512->cancelled = true;
}

void TexturePreloader::registerObservers() {
    std::weak_ptr<TexturePreloader> weak = weak_from_this();
    for (const char* name : {"CacheInvalidated", "ImageRotationChanged"}) {
        // A strong capture would let the registration keep the preloader alive, and the destructor
        // that removes the registration would then not run.
        invalidationObservers.push_back(center_.addObserver(name, nullptr, [weak](const platform::Notification& note) {
            if (auto self = weak.lock()) self->handleInvalidation(note);
        }));
    }
}

// A notification whose imageURL is absent, not a string or empty is ignored; it does not empty the
// tiers.
void TexturePreloader::handleInvalidation(const platform::Notification& notification) {
    const auto it = notification.userInfo.find("imageURL");
    if (it == notification.userInfo.end()) return;
    const std::string* url = it->second.asString();
    if (!url || url->empty()) return;
    invalidate(*url);
}

void TexturePreloader::log(std::string line) const {
    if (log_)
        log_(std::move(line));
    else
        VT_BLOG(std::move(line));
}

// Callers may already hold taskLock. The order is taskLock first, then generationLock; taking them
// the other way round could deadlock.
std::uint64_t TexturePreloader::currentGeneration() const {
    std::lock_guard lock(generationLock);
    return generation;
}

std::int64_t TexturePreloader::budgetBytes() const { return tiers_->budgetBytes(); }

// ---- The tiers

TextureRef TexturePreloader::texture(const URL& url, bool highResolution) {
    TextureRef found;
    // use() also marks the texture as the most recently used, which protects what the viewer shows
    // from eviction; isCached() leaves the order as it is.
    cacheQueue->sync([&] { found = tiers_->use(url, highResolution); });
    return found;
}

bool TexturePreloader::isCached(const URL& url, bool highResolution) {
    bool held = false;
    cacheQueue->sync([&] { held = tiers_->contains(url, highResolution); });
    return held;
}

// Touches no tier, so a slow read or decode does not hold up cacheQueue. A missing level and a
// failed conversion both give null, and runPass counts both as not yet cached.
TextureRef TexturePreloader::loadTextureForImage(const URL& url, bool highResolution) const {
    // Only a level that exists and is valid for the image's current develop state.
    const auto level = cache_.cachedImage(url, tierLevel(highResolution));
    if (!level) return nullptr;
    return makeLevelTexture(*level);
}

// Unlike a pass's store, this one checks neither generation nor stamp and may evict older textures
// to make room. A null texture is ignored, and one already held for the URL stays.
void TexturePreloader::setTexture(TextureRef texture, const URL& url, bool highResolution) {
    if (!texture) return;
    cacheQueue->sync([&] { tiers_->store(std::move(texture), url, highResolution); });
}

std::size_t TexturePreloader::getCacheSize(bool highResolution) {
    std::size_t count = 0;
    cacheQueue->sync([&] { count = tiers_->count(highResolution); });
    return count;
}

void TexturePreloader::invalidate(const URL& url) {
    cacheQueue->sync([&] { tiers_->remove(url); });
}

void TexturePreloader::clearCache() {
    std::pair<std::size_t, std::size_t> counts;
    // Counted and emptied in one block on the queue, so the logged numbers are exactly what was
    // removed.
    cacheQueue->sync([&] { counts = tiers_->clear(); });
    std::weak_ptr<TexturePreloader> weak = weak_from_this();
    platform::onMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->preloadedCount256.set(0);
        self->preloadedCount512.set(0);
        self->totalToPreload.set(0);
    });
    log("🗑️ [PRELOADER] Cache cleared (" + std::to_string(counts.first) + " @ 256px + " +
        std::to_string(counts.second) + " @ 512px)");
}

// ---- Warm-up

void TexturePreloader::warmFolder(std::vector<URL> urls, const URL& folder) {
    warmFolderShared(platform::sharedPaths(std::move(urls)), folder);
}

void TexturePreloader::warmFolderShared(std::vector<std::shared_ptr<const URL>> urls, const URL& folder) {
    const auto start = platform::Clock::current().uptime();
    const bool same = currentFolderURL_ && *currentFolderURL_ == folder;
    // Once the passes have ended, the same folder may be warmed again: images still held are
    // skipped and the missing ones are tried.
    if (same && isPreloading.get()) {
        log("   [PRELOADER] rescan of " + platform::lastPathComponent(folder) + " — pass already running, not restarting");
        return;
    }

    auto task256 = std::make_shared<PreloadTask>();
    std::uint64_t g = 0;
    {
        // Cancelling and renumbering together, so that the 256 px task never stores a 512 px
        // handle for a warm-up that is already over.
        std::lock_guard lock(taskLock);
        if (preloadingTask256) preloadingTask256->cancelled = true;
        if (preloadingTask512) preloadingTask512->cancelled = true;
        {
            std::lock_guard generationGuard(generationLock);
            // The new number is copied while the lock is held, so the pass carries the number of
            // this warm-up and no other.
            g = ++generation;
        }
        preloadingTask256 = task256;
    }

    if (!same) {
        // Called with both locks released: clearCache waits for cacheQueue, where storeLoaded
        // takes generationLock, so holding that lock here could deadlock. It must also follow the
        // renumbering, or an old pass could refill the emptied tiers.
        clearCache();
        currentFolderURL_ = folder;
    }

    log("🚀 [PRELOADER] Warming RAM for folder: " + platform::lastPathComponent(folder));
    log("   Images: " + std::to_string(urls.size()) + " (cached levels only — generation is the scheduler's job)");

    const auto total = static_cast<std::int64_t>(urls.size());
    std::weak_ptr<TexturePreloader> weak = weak_from_this();
    platform::onMain([weak, total] {
        auto self = weak.lock();
        if (!self) return;
        // Set after the zeroes that clearCache posted, so the total stands. isPreloading comes
        // last, so whoever sees it turn true finds the counts already reset.
        self->totalToPreload.set(total);
        self->preloadedCount256.set(0);
        self->preloadedCount512.set(0);
        self->isPreloading.set(true);
    });

    auto pass = std::make_shared<Pass>();
    pass->urls = std::make_shared<const std::vector<std::shared_ptr<const URL>>>(std::move(urls));
    pass->highResolution = false;
    pass->generation = g;
    pass->start = start;
    pass->task = std::move(task256);
    DispatchQueue::global(QoS::background)->async([self = shared_from_this(), pass] { self->runPass(pass, false); });
}

// One image after another, in list order, until the pass ends or pauses; a pause hands the
// rest of the pass to a delayed work item, which goes straight on to the load.
void TexturePreloader::setScreenCells(std::size_t cells) {
    // Does not wait for the queue, so the caller is not held up by a running store. A limit of 0
    // means no limit.
    cacheQueue->async([weak = weak_from_this(), cells] {
        if (auto self = weak.lock()) self->tiers_->setTextureLimit(cells);
    });
}

// A pass leaves here in one of three ways: finished or stopped by a full tier, with a summary and
// endPass; dropped, with endPass but no summary; or paused, with a delayed item queued and no
// endPass. After a pause the checks are skipped for the first image, as they were made before it.
// Its loadBegan also dates from before the pause, so a removal during the pause still makes the
// texture stale, and storeLoaded catches a new generation.
void TexturePreloader::runPass(const PassPtr& pass, bool resumingAfterPause) {
    const bool highResolution = pass->highResolution;
    const auto& urls = *pass->urls;
    bool resuming = resumingAfterPause;
    for (;; ++pass->index) {
        if (!resuming) {
            // A pass that has been through its whole list completes, even when superseded
            // during its last load.
            if (pass->index == urls.size()) break;
            // Both tests are needed: startPass512 leaves a superseded pass's handle unrecorded, so
            // nobody can cancel it, and the number alone ends that pass.
            if (pass->task->cancelled || currentGeneration() != pass->generation) {
                log("⚠️ [PRELOADER] " + std::string(tierLabel(highResolution)) + " pass dropped after " +
                    std::to_string(pass->success) + " textures");
                endPass(pass);
                return;
            }

            bool held = false;
            // Lookup and stamp share one block, so no removal can fall between them unnoticed.
            cacheQueue->sync([&] {
                held = tiers_->contains(*urls[pass->index], highResolution);
                pass->loadBegan = tiers_->stamp();
            });
            if (held) {
                ++pass->skipped;
                // An image that is already held counts as preloaded too, though nothing was loaded
                // for it.
                countHeld(*pass);
                continue;
            }
            // Index 8, 16, 24 and so on pause for 0.25 s, but only when the image there is
            // missing; if the one at 8 is held, the next possible pause is at 16. Returning frees
            // the background thread, where sleeping would occupy it.
            if (pass->index >= 1 && pass->index % kPauseEvery == 0) {
                DispatchQueue::global(QoS::background)
                    ->asyncAfter(platform::Duration(kPauseSeconds),
                                 [self = shared_from_this(), pass] { self->runPass(pass, true); });
                return;
            }
        }
        // The exemption covers a single load; from the next image on the checks run again.
        resuming = false;

        TextureRef texture = loadTextureForImage(*urls[pass->index], highResolution);
        if (!texture) {
            ++pass->notYetCached;
            continue;
        }
        const Stored stored = storeLoaded(std::move(texture), *pass);
        // The rest of the folder would only push out what the tiers hold.
        const bool stopped = stored == Stored::full || stored == Stored::atLimit;
        if (stopped)
            log("⚠️ [PRELOADER] " + std::string(tierLabel(highResolution)) + " pass stopped at " +
                (stored == Stored::full ? "the RAM budget" : "a screen's worth") +
                " after " + std::to_string(pass->success) + " textures");
        switch (stored) {
        case Stored::stored:
            ++pass->success;
            countHeld(*pass);
            // Tested by position and only after a store: index 19 logs 20, but if that image was
            // skipped or not cached the line is left out.
            if ((pass->index + 1) % kProgressEvery == 0)
                log("   " + std::string(tierLabel(highResolution)) + " Progress: " + std::to_string(pass->index + 1) +
                    "/" + std::to_string(urls.size()));
            break;
        case Stored::stale:
            // The level it was made from is no longer current.
            ++pass->notYetCached;
            break;
        case Stored::refused:
            ++pass->failed;
            break;
        case Stored::full:
        case Stored::atLimit:
            break;
        }
        // The breaks above leave only the switch, so the loop has to be left here.
        if (stopped) break;
    }

    // Wall time since the warm-up began, pauses included.
    const double elapsed =
        std::chrono::duration<double>(platform::Clock::current().uptime() - pass->start).count();
    const std::string label = tierLabel(highResolution);
    log("✅ [PRELOADER] " + label + " complete in " + platform::fixedDecimalText(elapsed, 2) + "s");
    log("   Success: " + std::to_string(pass->success) + ", Skipped: " + std::to_string(pass->skipped) +
        ", Not yet cached: " + std::to_string(pass->notYetCached) + ", Failed: " + std::to_string(pass->failed));
    log("   " + label + " cache: " + std::to_string(getCacheSize(highResolution)) + " textures in RAM");
    endPass(pass);
}

TexturePreloader::Stored TexturePreloader::storeLoaded(TextureRef texture, const Pass& pass) {
    // The return in the block below leaves only the block, so a superseded pass reports this
    // initial value. The next turn of runPass then drops the pass, if images remain.
    Stored result = Stored::stale;
    const URL& url = *(*pass.urls)[pass.index];
    cacheQueue->sync([&] {
        // Checked on the queue: a warm-up of another folder clears the tiers on this queue
        // after renumbering, so either the clear removes this texture or this check refuses it.
        if (currentGeneration() != pass.generation) return;
        switch (tiers_->storeWithinRoom(std::move(texture), url, pass.highResolution, pass.loadBegan)) {
        case TextureTiers::StoreResult::stored: result = Stored::stored; break;
        case TextureTiers::StoreResult::stale: result = Stored::stale; break;
        // The texture alone is larger than the whole budget. That says nothing about the next
        // image, so the pass counts a failure and goes on.
        case TextureTiers::StoreResult::overBudget: result = Stored::refused; break;
        case TextureTiers::StoreResult::full: result = Stored::full; break;
        case TextureTiers::StoreResult::atLimit: result = Stored::atLimit; break;
        }
    });
    return result;
}

void TexturePreloader::countHeld(const Pass& pass) {
    std::weak_ptr<TexturePreloader> weak = weak_from_this();
    platform::onMain([weak, g = pass.generation, highResolution = pass.highResolution] {
        auto self = weak.lock();
        // A superseded pass must not add to the counts of the warm-up that replaced it.
        if (!self || self->currentGeneration() != g) return;
        (highResolution ? self->preloadedCount512 : self->preloadedCount256).modify([](std::int64_t& n) { ++n; });
    });
}

// A 256 px pass leads to the 512 px pass however it ended, even when dropped; in that case the
// second pass is dropped at its own first check. isPreloading therefore stays true until the 512
// px pass is over.
void TexturePreloader::endPass(const PassPtr& pass) {
    if (!pass->highResolution) {
        startPass512(pass);
        return;
    }
    std::weak_ptr<TexturePreloader> weak = weak_from_this();
    // Decided on the main queue, where warm-ups start, so that a warm-up begun meanwhile
    // is never marked finished by its predecessor.
    platform::onMain([weak, g = pass->generation] {
        auto self = weak.lock();
        if (self && self->currentGeneration() == g) self->isPreloading.set(false);
    });
}

void TexturePreloader::startPass512(const PassPtr& finished256) {
    auto task512 = std::make_shared<PreloadTask>();
    {
        std::lock_guard lock(taskLock);
        // A new warm-up renumbers while holding taskLock. Either this handle is recorded first and
        // the warm-up cancels it, or the number has already moved on and the newer warm-up's state
        // is left untouched.
        if (currentGeneration() == finished256->generation) preloadingTask512 = task512;
    }
    auto pass = std::make_shared<Pass>();
    pass->urls = finished256->urls;
    pass->highResolution = true;
    pass->generation = finished256->generation;
    pass->start = finished256->start;
    pass->task = std::move(task512);
    // Goes on within the 256 px pass's work item until the first pause; nothing is queued for the
    // change of tier.
    runPass(pass, false);
}

}  // namespace vt
