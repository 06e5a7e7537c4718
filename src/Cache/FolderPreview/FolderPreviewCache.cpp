// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewCache.h"

#include "Cache/FolderPreview/FolderPreviewComposite.h"
#include "Cache/FolderPreview/FolderPreviewQueues.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Types/UniformType.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <atomic>

namespace vt {

namespace fs = std::filesystem;
using platform::Picture;

platform::QueuePtr folderPreviewCompositeQueue() {
    static platform::detail::NoDestructor<platform::QueuePtr> queue(
        platform::DispatchQueue::concurrent("com.plumbrook.folderpreview.composite", platform::QoS::utility));
    return *queue;
}

namespace {

// Works in two stages: the cache produces the photo's smallest level, then `decode` turns that
// result into a picture and passes it to `answer`.
void requestTileFromSharedCache(const fs::path& image, std::function<void(FolderPreviewCache::TileAnswer)> answer) {
    auto& cache = MultiResolutionCache::shared();
    cache.startSidecarMonitoring(image, FileMonitor::Holder::browser);
    auto decode = cache.levelImageFromResult(
        [answer](std::optional<Picture> picture) { answer({std::move(picture), false}); });
    cache.generateCache(image, Resolution::tiny, 0, Lane::prefetch, 0,
                        [answer, decode = std::move(decode)](const LevelResult& result) {
                            // Sorted out before decoding, because a dropped request must reach the
                            // composite as cancelled. As a mere missing picture it could count as
                            // a failure of the folder.
                            if (isCancellation(result)) {
                                answer({std::nullopt, true});
                                return;
                            }
                            decode(result);
                        });
}

}  // namespace

// One composite in progress: its photos are requested one after the other.
struct FolderPreviewCache::Composite {
    fs::path folder;
    std::optional<Date> folderDate;
    std::vector<fs::path> candidates;
    // Index of the candidate to request next; it moves on when a request is made, not when the
    // answer comes.
    std::size_t next = 0;
    std::vector<Picture> tiles;
    // A tile request was dropped or timed out: an empty result says nothing about the folder.
    bool interrupted = false;
    // Held from the first tile request until the composite is finished. If the composite is
    // destroyed earlier, the lease's destructor returns the slot.
    CompositeSlots::LeasePtr slot;
};

FolderPreviewCache::FolderPreviewCache(Token, fs::path directory)
    : requestTile(requestTileFromSharedCache),
      isThumbnailWorkIdle([] { return MultiResolutionCache::shared().isWorkQueueIdle(); }),
      log([](const std::string& line) { VT_BLOG(line); }),
      diskCacheDirectory(std::move(directory)),
      compositeSlots(CompositeSlots::make(kCompositeSlotCount, folderPreviewCompositeQueue())) {
    std::error_code ignored;
    fs::create_directories(diskCacheDirectory, ignored);
}

FolderPreviewCache::~FolderPreviewCache() = default;

std::shared_ptr<FolderPreviewCache> FolderPreviewCache::make(fs::path diskCacheDirectory) {
    return std::make_shared<FolderPreviewCache>(Token{}, std::move(diskCacheDirectory));
}

const std::vector<std::string>& FolderPreviewCache::imageExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list{"jpg", "jpeg", "png", "tif", "tiff"};
        for (const auto& heif : platform::heifStillImageExtensions()) list.push_back(heif);
        for (const char* other : {"jxl", "cr2", "cr3", "nef", "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc"})
            list.emplace_back(other);
        return list;
    }();
    return extensions;
}

FolderPreviewCache& FolderPreviewCache::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<FolderPreviewCache>> instance(
        make(platform::Paths::cachesFolder() / "FolderPreviews"));
    return **instance;
}

// "/photos/trip//" becomes "/photos/trip", so both spellings share one generation; a lone "/" is
// kept.
std::string FolderPreviewCache::pathText(const fs::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// ---- Requests

void FolderPreviewCache::preview(const fs::path& folder, PreviewCompletion completion) {
    // Calling an empty std::function throws, so a caller that wants no answer gets a completion
    // that does nothing.
    if (!completion) completion = [](std::optional<Picture>) {};
    if (auto image = cachedPreview(folder)) {
        completion(std::move(image));
        return;
    }
    if (isKnownEmpty(folder)) {
        completion(std::nullopt);
        return;
    }
    {
        std::lock_guard guard(generatingLock);
        auto [entry, isNew] = pendingCompletions.try_emplace(pathText(folder));
        // deliver() takes the list under the same lock, so a request either joins before the
        // delivery and is served by it, or finds no entry and starts a generation of its own.
        entry->second.push_back(std::move(completion));
        if (!isNew) return;  // the running generation serves it
    }
    // Held weakly, queued work does not keep the cache alive; if the cache is gone by then, the
    // work does nothing.
    folderPreviewCompositeQueue()->async([weak = weak_from_this(), folder] {
        if (auto self = weak.lock()) self->generatePreview(folder);
    });
}

std::optional<Picture> FolderPreviewCache::cachedPreview(const fs::path& folder) const {
    std::lock_guard guard(cacheLock);
    if (auto found = cache.find(folder.string()); found != cache.end()) return found->second;
    return std::nullopt;
}

bool FolderPreviewCache::isKnownEmpty(const fs::path& folder) {
    const std::string key = folder.string();
    std::optional<Date> recorded;
    {
        std::lock_guard guard(emptyFoldersLock);
        auto found = emptyFolders.find(key);
        if (found == emptyFolders.end()) return false;
        // Copied out so that the file system is asked for the date without holding the lock.
        recorded = found->second;
    }
    // A folder that gained or lost entries since is tried afresh. One that cannot be read
    // now (its volume is away) keeps its verdict.
    const auto current = platform::modificationDate(folder);
    // A verdict recorded without a date differs from any date read now, so such a folder is tried
    // again once its date can be read.
    if (!current || current == recorded) return true;
    std::lock_guard guard(emptyFoldersLock);
    // The lock was free in between: another thread may have removed the verdict or recorded a
    // newer one, which must stay.
    if (auto found = emptyFolders.find(key); found != emptyFolders.end() && found->second == recorded) {
        emptyFolders.erase(found);
        // The folder gets its full number of attempts again.
        failedAttempts.erase(key);
    }
    return false;
}

void FolderPreviewCache::insertIntoMemory(const fs::path& folder, const Picture& image) {
    std::lock_guard guard(cacheLock);
    if (cache.size() >= kMaxCacheSize) cache.erase(cache.begin());
    cache[folder.string()] = image;
}

// ---- Generation

void FolderPreviewCache::generatePreview(const fs::path& folder) {
    // Work waiting in line holds the cache weakly; if the cache is gone when the slot comes, the
    // unused lease is destroyed and returns it.
    compositeSlots->acquire([weak = weak_from_this(), folder](CompositeSlots::LeasePtr slot) {
        if (auto self = weak.lock()) self->runGeneration(folder, std::move(slot));
    });
}

void FolderPreviewCache::runGeneration(const fs::path& folder, CompositeSlots::LeasePtr slot) {
    std::optional<Date> folderDate;
    try {
        // Comes before the volume test, since a stored preview is to be shown even while the
        // folder's volume is away.
        if (auto image = loadFromDisk(folder)) {
            finishGeneration(folder, std::move(image), Outcome::fromDisk, std::nullopt, std::move(slot));
            return;
        }
        // A folder of a volume that is not mounted now: nothing to compose from, and nothing
        // to remember, so that it is tried again once the volume is back.
        if (const auto root = volumeRootPath(folder); root && !isVolumeRoot(*root)) {
            finishGeneration(folder, std::nullopt, Outcome::interrupted, std::nullopt, std::move(slot));
            return;
        }
        // Read before listing, so that a change during the listing makes the verdict stale.
        folderDate = platform::modificationDate(folder);
        auto candidates = findPreviewCandidates(folder);
        if (!candidates || candidates->empty()) {
            // An empty list is a firm answer and is remembered at once; no list at all (a package,
            // or a folder that cannot be listed) only counts as one failure.
            finishGeneration(folder, std::nullopt, candidates ? Outcome::noPhotos : Outcome::failed, folderDate,
                             std::move(slot));
            return;
        }
        auto composite = std::make_shared<Composite>();
        composite->folder = folder;
        composite->folderDate = folderDate;
        composite->candidates = std::move(*candidates);
        composite->slot = std::move(slot);
        requestNextTile(composite);
    } catch (...) {
        // The waiting requests must be answered here too. Their entry would otherwise stay in
        // pendingCompletions, and later requests would join a generation that has already ended.
        finishGeneration(folder, std::nullopt, Outcome::interrupted, folderDate, std::move(slot));
    }
}

// Acts as a loop made of continuations: each answer queues the next call, and the call that finds
// no candidate left finishes the composite. With three candidates that is the fourth call. As the
// steps follow one another, the composite needs no lock and its tiles keep the candidates' order.
void FolderPreviewCache::requestNextTile(const std::shared_ptr<Composite>& composite) {
    if (composite->next >= composite->candidates.size()) {
        finishComposite(composite);
        return;
    }
    const fs::path candidate = composite->candidates[composite->next++];

    // Whichever comes first, the answer or the time limit, moves on to the next photo.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto proceed = [weak = weak_from_this(), composite, claimed](std::optional<TileAnswer> answer) {
        // exchange returns the previous value: the first caller sees false and goes on, the later
        // one sees true and stops.
        if (claimed->exchange(true)) return;
        // The answer may come on any thread, even inside requestTile itself; going through the
        // queue keeps the calls from nesting.
        folderPreviewCompositeQueue()->async([weak, composite, answer = std::move(answer)] {
            auto self = weak.lock();
            if (!self) return;
            // A time-out or a dropped request marks the composite as interrupted. An answer
            // without a usable picture only adds no tile, so a folder whose photos all end that
            // way counts as failed.
            if (!answer || answer->cancelled)
                composite->interrupted = true;
            else if (answer->picture && !answer->picture->isNull())
                composite->tiles.push_back(*answer->picture);
            try {
                self->requestNextTile(composite);
            } catch (...) {
                self->finishGeneration(composite->folder, std::nullopt, Outcome::interrupted, composite->folderDate,
                                       std::move(composite->slot));
            }
        });
    };
    // Set before the request, so that a request that never answers still moves on. The timer is
    // not cancelled; when it fires after an answer, `claimed` stops it.
    folderPreviewCompositeQueue()->asyncAfter(platform::Duration(kTileWaitLimit), [proceed] { proceed(std::nullopt); });
    try {
        requestTile(candidate, [proceed](TileAnswer answer) { proceed(std::move(answer)); });
    } catch (...) {
        // A request that throws is treated like one that timed out, and has no effect if it had
        // already answered.
        proceed(std::nullopt);
    }
}

void FolderPreviewCache::finishComposite(const std::shared_ptr<Composite>& composite) {
    std::optional<Picture> image;
    // Applies when there are no tiles. Three pictures and one time-out give `partial`, while four
    // answers without a picture give `failed`.
    Outcome outcome = composite->interrupted ? Outcome::interrupted : Outcome::failed;
    if (!composite->tiles.empty()) {
        image = FolderPreviewComposite::render(composite->tiles);
        // A preview missing tiles that were only dropped is not kept: the next request
        // composes the folder again in full.
        if (!image)
            outcome = Outcome::failed;
        else
            outcome = composite->interrupted ? Outcome::partial : Outcome::composed;
    }
    // The time limit's pending check still holds the composite for a while: keep no pixels.
    composite->tiles.clear();
    finishGeneration(composite->folder, std::move(image), outcome, composite->folderDate, std::move(composite->slot));
}

// The generation paths end here: the outcome is recorded, the waiting requests are answered, then
// the slot is returned. `image` must be set for `composed` and `fromDisk`, which dereference it.
void FolderPreviewCache::finishGeneration(const fs::path& folder, std::optional<Picture> image, Outcome outcome,
                                          const std::optional<Date>& folderDate, CompositeSlots::LeasePtr slot) {
    const std::string key = folder.string();
    try {
        switch (outcome) {
        case Outcome::composed:
            saveToDisk(*image, folder);
            [[fallthrough]];
        case Outcome::fromDisk: {
            insertIntoMemory(folder, *image);
            std::lock_guard guard(emptyFoldersLock);
            // A success wipes the count, so earlier failures no longer bring the folder closer to
            // being given up.
            failedAttempts.erase(key);
            break;
        }
        case Outcome::failed: {
            int count = 0;
            {
                std::lock_guard guard(emptyFoldersLock);
                // A missing entry starts at 0, so the count reads 1, 2, 3, and the third failure
                // records the folder as empty.
                count = ++failedAttempts[key];
                if (count >= kFailuresBeforeGivingUp) emptyFolders[key] = folderDate;
            }
            // Logs after the lock is released, as `log` is a replaceable function that may do
            // anything.
            if (count >= kFailuresBeforeGivingUp && log)
                log("⛔️ FOLDER PREVIEW: giving up on " + platform::lastPathComponent(folder) + " after " + std::to_string(count) +
                    " failed composites");
            break;
        }
        case Outcome::noPhotos: {
            std::lock_guard guard(emptyFoldersLock);
            emptyFolders[key] = folderDate;
            break;
        }
        case Outcome::partial:
        case Outcome::interrupted:
            break;
        }
    } catch (...) {
        // Bookkeeping that failed (memory) must not keep the waiting requests or the slot.
    }
    // Follows the bookkeeping, so that a request arriving once the pending entry is gone already
    // finds the picture or the verdict in memory.
    deliver(folder, image);
    // The lease is null when it had already been moved into a composite before an exception.
    if (slot) slot->release();
}

void FolderPreviewCache::deliver(const fs::path& folder, const std::optional<Picture>& image) {
    std::vector<PreviewCompletion> completions;
    {
        std::lock_guard guard(generatingLock);
        auto found = pendingCompletions.find(pathText(folder));
        if (found == pendingCompletions.end()) return;
        // The list is taken out under the lock but called without it, so a completion may itself
        // call preview() again.
        completions = std::move(found->second);
        pendingCompletions.erase(found);
    }
    platform::onMain([completions = std::move(completions), image] {
        for (const auto& completion : completions) completion(image);
    });
}

}  // namespace vt
