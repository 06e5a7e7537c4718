// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/AssetRenderPipeline.h"

#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/LevelChangeLog.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Sync/Staging/CopyAtomically.h"
#include "Sync/Staging/StagingCopy.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <system_error>
#include <utility>
#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Fills one staging folder per photo with cached thumbnail levels, an optional proxy and a sidecar
// copy, and records in slots_ which parts each photo holds. A run starts in stage, copies what the
// cache has, may wait for the 512 level, and ends in finishThumbnails, which makes the proxy and
// calls the completion. The run's own state needs no lock because its steps take turns on the
// serial render queue. slots_ is reached from other threads too and is guarded by lock_, which is
// not held during file work. Only reserveSlot checks the slot limit, so callers reserve before
// they stage.
const std::vector<Resolution> kAllLevels(allResolutions.begin(), allResolutions.end());

// Errors are dropped, and a folder that does not exist is not an error for remove_all.
void removeTreeQuietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

// One staging run; touched only on the render queue.
struct AssetRenderPipeline::Run {
    UUID assetID;
    fs::path source;
    fs::path folder;
    bool wantProxy = false;
    Completion completion;
    Staged staged;
    std::vector<std::string> reasons;
    // Kept apart from `reasons` until finishThumbnails, because a repeated request can still
    // withdraw it and its prefix depends on which tiers were staged by then.
    std::optional<std::string> thumbReason;
    // The wait for the cache ended (answer or time-out); what comes after is ignored.
    bool levelWaitSettled = false;
    // Counts the first request too: with kLevelRequestsPerRun at 3, a run asks once and repeats at
    // most twice.
    int levelRequests = 0;
};

const std::shared_ptr<AssetRenderPipeline>& AssetRenderPipeline::shared() {
    // Never destroyed: staging runs may still answer while the process exits.
    static platform::detail::NoDestructor<std::shared_ptr<AssetRenderPipeline>> instance(create(Services{}));
    return *instance;
}

// The pipeline must be owned by a shared_ptr: without one weak_from_this is empty, and submitted
// work would find no pipeline and do nothing.
std::shared_ptr<AssetRenderPipeline> AssetRenderPipeline::create(Services services) {
    return std::make_shared<AssetRenderPipeline>(std::move(services));
}

AssetRenderPipeline::AssetRenderPipeline(Services services)
    : services_(std::move(services)), render_(platform::DispatchQueue::serial(renderQueueLabel, platform::QoS::utility)) {}

MultiResolutionCache& AssetRenderPipeline::cache() const {
    return services_.cache ? *services_.cache : MultiResolutionCache::shared();
}

SyncStore& AssetRenderPipeline::store() const { return services_.store ? *services_.store : SyncStore::shared(); }

fs::path AssetRenderPipeline::stagingRoot() const {
    return (services_.syncDirectory ? *services_.syncDirectory : SyncStore::syncDirectory()) / "staging";
}

fs::path AssetRenderPipeline::stagingFolder(const UUID& assetID) const { return stagingRoot() / assetID.string(); }

// ---- Slots

bool AssetRenderPipeline::reserveSlot(const UUID& assetID) {
    // The photo is looked up before the limit is tested, so one that already holds a slot passes
    // even when 20 are held, while a new photo is then refused. The empty set stored for a new
    // photo counts towards the limit before any file is staged.
    std::lock_guard guard(lock_);
    if (slots_.count(assetID)) return true;
    if (slots_.size() >= kSlotLimit) return false;
    slots_.emplace(assetID, std::set<Part>{});
    return true;
}

// Creates the slot when the photo has none, without looking at the limit.
void AssetRenderPipeline::recordPart(const Part& part, const UUID& assetID) { slots_[assetID].insert(part); }

// True only when this call removed the slot, which tells the caller to delete the folder. From
// {thumb, proxy}, releasing thumb gives false, and releasing proxy after it gives true. A reserved
// slot with nothing in it also goes, whatever parts are named.
bool AssetRenderPipeline::releaseParts(const std::set<Part>& parts, const UUID& assetID) {
    const auto entry = slots_.find(assetID);
    if (entry == slots_.end()) return false;
    for (const Part& part : parts) entry->second.erase(part);
    if (!entry->second.empty()) return false;
    slots_.erase(entry);
    return true;
}

// Returns a copy, so the caller can read it without the lock. An empty set means reserved with
// nothing staged yet; nullopt means no slot.
std::optional<std::set<AssetRenderPipeline::Part>> AssetRenderPipeline::slot(const UUID& assetID) const {
    std::lock_guard guard(lock_);
    const auto entry = slots_.find(assetID);
    if (entry == slots_.end()) return std::nullopt;
    return entry->second;
}

std::size_t AssetRenderPipeline::slotCount() const {
    std::lock_guard guard(lock_);
    return slots_.size();
}

// ---- Staging

void AssetRenderPipeline::stageAndDeliver(const std::weak_ptr<AssetRenderPipeline>& pipeline, const UUID& assetID,
                                          const fs::path& source, bool wantThumbs, bool wantProxy,
                                          Completion completion) {
    if (auto strong = pipeline.lock()) strong->stage(assetID, source, wantThumbs, wantProxy, std::move(completion));
}

void AssetRenderPipeline::submit(const UUID& assetID, const fs::path& source, bool wantThumbs, bool wantProxy,
                                 Completion completion) {
    // The weak pointer keeps queued work from prolonging the pipeline's life. The lambda is
    // mutable so that the completion can be moved out of it.
    render_->async([weak = weak_from_this(), assetID, source, wantThumbs, wantProxy,
                    completion = std::move(completion)]() mutable {
        stageAndDeliver(weak, assetID, source, wantThumbs, wantProxy, std::move(completion));
    });
}

void AssetRenderPipeline::stage(const UUID& assetID, const fs::path& source, bool wantThumbs, bool wantProxy,
                                Completion completion) {
    // Shared, because the run outlives this call when it has to wait for the cache.
    auto run = std::make_shared<Run>();
    run->assetID = assetID;
    run->source = source;
    run->folder = stagingFolder(assetID);
    run->wantProxy = wantProxy;
    run->completion = std::move(completion);
    run->staged.assetID = assetID;

    std::error_code error;
    fs::create_directories(run->folder, error);
    // A folder that already exists is no error. Without one nothing can be staged, so the run
    // answers at once; its slot stays held until it is released or discarded.
    if (error) {
        VT_BLOG("☁️ Render: staging folder not made — " + error.message());
        run->staged.emptyReason = "staging folder not made (" + error.message() + ")";
        run->completion(std::move(run->staged));
        return;
    }
    if (wantThumbs) stageThumbnails(run);
    else finishThumbnails(run);
}

// Only the small level sets a reason on failure, since it alone supplies the record's main
// thumbnail; another tier that fails to copy is just absent from the result. On success the small
// level appears twice, in `thumb` and in thumbTiers under its pixel size.
void AssetRenderPipeline::stageLevel(Run& run, Resolution level, const fs::path& file) {
    const Part part = Part::forLevel(level);
    auto staged = copyIntoStaging(file, run.folder / part.fileName());
    if (!staged) {
        if (level == Resolution::small) run.thumbReason = "copy to staging failed";
        return;
    }
    run.staged.thumbTiers[pixelSize(level)] = *staged;
    if (level == Resolution::small) run.staged.thumb = *staged;
    // Taken after the copy, so that other threads do not wait on file work.
    std::lock_guard guard(lock_);
    recordPart(part, run.assetID);
}

// What decides between finishing and asking is whether the cache held the small level, not whether
// its copy worked. A failed copy therefore ends the run with its reason and makes no request.
void AssetRenderPipeline::stageThumbnails(const std::shared_ptr<Run>& run) {
    const auto valid = cache().validCachedLevelURLs(run->source, kAllLevels);
    for (Resolution level : allResolutions) {
        if (const auto file = valid.find(level); file != valid.end()) stageLevel(*run, level, file->second);
    }
    // Only the record's main thumbnail is worth asking for; the other tiers follow once
    // the cache holds them by itself.
    if (valid.count(Resolution::small)) return finishThumbnails(run);

    if (cache().isUndecodable(run->source)) {
        forgoThumbnail(*run);
        // When other tiers were staged no reason is given, so the run does not report a thumbnail
        // problem.
        if (run->staged.thumbTiers.empty()) run->thumbReason = "file cannot be decoded (the cache's memory)";
        return finishThumbnails(run);
    }
    requestLevels(run);
}

void AssetRenderPipeline::requestLevels(const std::shared_ptr<Run>& run) {
    // The answer may come on any thread, at once or much later: it only hops back onto the
    // render queue, where the run's state lives.
    askForLevel(run);
    std::weak_ptr<AssetRenderPipeline> weak = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    // Armed once per run, so repeated requests share the same 180 s. The run is held weakly: after
    // it has finished and been released, the timer finds nothing to do.
    render_->asyncAfter(platform::Duration(kCacheTimeoutSeconds), [weak, weakRun] {
        auto self = weak.lock();
        auto waiting = weakRun.lock();
        if (self && waiting) self->levelRequestTimedOut(waiting);
    });
}

// The callback holds the run strongly, which keeps it alive while nothing else does. It carries
// the queue itself, so the answer can hop over without touching the pipeline, which may be gone by
// then.
void AssetRenderPipeline::askForLevel(const std::shared_ptr<Run>& run) {
    ++run->levelRequests;
    std::weak_ptr<AssetRenderPipeline> weak = weak_from_this();
    platform::QueuePtr queue = render_;
    cache().requestLevelFile(run->source, Resolution::small, Lane::prefetch,
                             [weak, queue, run](const LevelResult& result) {
                                 queue->async([weak, run, result] {
                                     if (auto self = weak.lock()) self->receiveLevelResult(run, result);
                                 });
                             });
}

void AssetRenderPipeline::receiveLevelResult(const std::shared_ptr<Run>& run, const LevelResult& result) {
    // An answer that comes after the time-out stops here. Both outcomes run on the serial queue,
    // so the plain flag is enough to let just one of them finish the run.
    if (run->levelWaitSettled) return;
    // The photo changed while its level waited (a sidecar the download wrote): the level of
    // its new content is asked for, under the same time-out. A photo that keeps changing is
    // reported as before.
    if (!result.ok() && result.error().isSuperseded() && run->levelRequests < kLevelRequestsPerRun)
        return askForLevel(run);
    if (result.ok()) {
        stageLevel(*run, Resolution::small, result.value());
        // The photo changed between the answer and the copy, and its level went with the old
        // content: the level of the new content is asked for, as above, instead of leaving
        // the photo pending until the next recovery.
        std::error_code ignored;
        // If the cache's file is still there, the copy itself failed and the reason set by
        // stageLevel stands.
        if (!run->staged.thumb && !fs::exists(result.value(), ignored) && run->levelRequests < kLevelRequestsPerRun) {
            // Withdraws the copy failure, which would otherwise be reported even if the next
            // request succeeds.
            run->thumbReason.reset();
            return askForLevel(run);
        }
    } else {
        // A superseded answer ends up here as well once the run has used its requests.
        run->thumbReason = "the cache could not make the 512 px level";
        // Found out by this very request: no later run will do better.
        if (cache().isUndecodable(run->source)) forgoThumbnail(*run);
    }
    // Set before finishing, so that the timer cannot finish the run again and call the completion
    // twice.
    run->levelWaitSettled = true;
    finishThumbnails(run);
}

void AssetRenderPipeline::forgoThumbnail(const Run& run) {
    // A photo that cannot be decoded owes no thumbnail: left pending, every run would wait
    // for it in vain.
    VT_BLOG("☁️ Render: " + run.source.filename().string() + " cannot be decoded — no thumbnail");
    // The id is copied because this work may outlast the run, which does not wait for it.
    store().performAsync([assetID = run.assetID](VTSyncStoreLite& lite) {
        return lite.clearPending(VTSyncStoreLite::Pending::thumb, assetID);
    });
}

// Only the thumbnail is given up: finishThumbnails still makes the proxy if one is wanted, and
// tiers already copied stay in the result.
void AssetRenderPipeline::levelRequestTimedOut(const std::shared_ptr<Run>& run) {
    if (run->levelWaitSettled) return;
    run->levelWaitSettled = true;
    run->thumbReason = "the cache did not answer within 180s";
    VT_BLOG("☁️ Render: thumbnail of " + run->source.filename().string() + " did not arrive within 180s — trying again later");
    finishThumbnails(run);
}

// Every run that got its folder ends here. The prefix tells how much is missing: with the 256 tier
// staged and the 512 request timed out, the text starts with "pyramid: "; with no tier at all,
// with "thumbnail: ".
void AssetRenderPipeline::finishThumbnails(const std::shared_ptr<Run>& run) {
    if (run->thumbReason)
        run->reasons.push_back((run->staged.thumbTiers.empty() ? "thumbnail: " : "pyramid: ") + *run->thumbReason);

    if (run->wantProxy) {
        const auto attempt = ProxyStager::stageProxy(run->source, run->folder, services_.proxy);
        if (attempt.output) {
            {
                std::lock_guard guard(lock_);
                recordPart(Part::proxy(), run->assetID);
            }
            run->staged.proxy = attempt.output->url;
            run->staged.proxyLongEdge = attempt.output->longEdge;
            run->staged.proxyIsHDR = attempt.output->isHDR;
        } else if (attempt.reason) {
            run->reasons.push_back("proxy: " + *attempt.reason);
        }
    }

    // Reasons can accompany staged files, so emptyReason alone does not mean that nothing was
    // staged. Two of them read like "thumbnail: … · proxy: HEIC not written".
    if (!run->reasons.empty()) {
        std::string joined;
        for (const std::string& reason : run->reasons) joined += (joined.empty() ? "" : " · ") + reason;
        run->staged.emptyReason = std::move(joined);
    }
    // Must stay last, since it moves the result out of the run.
    run->completion(std::move(run->staged));
}

// ---- Sidecar, removal, reset

std::optional<fs::path> AssetRenderPipeline::stageSidecar(const fs::path& sidecar, const UUID& assetID) {
    const fs::path folder = stagingFolder(assetID);
    const fs::path destination = folder / Part::xmp().fileName();
    std::error_code error;
    fs::create_directories(folder, error);
    // The old copy has to go first, because copy_file with copy_options::none fails on an existing
    // destination. Each step runs only if the one before it succeeded, so `error` keeps the first
    // failure.
    if (!error) fs::remove(destination, error);  // nothing there is no error
    if (!error) fs::copy_file(sidecar, destination, fs::copy_options::none, error);
    if (error) {
        VT_BLOG("☁️ Render: sidecar of " + sidecar.filename().string() + " not copied to staging — " + error.message());
        return std::nullopt;
    }
    std::lock_guard guard(lock_);
    recordPart(Part::xmp(), assetID);
    return destination;
}

// Files are deleted even when the photo has no slot, but the folder goes only when this call
// empties one. It then goes whole, with whatever else lies in it.
void AssetRenderPipeline::removeStaged(const std::set<Part>& parts, const UUID& assetID) {
    const fs::path folder = stagingFolder(assetID);
    for (const Part& part : parts) {
        std::error_code ignored;
        fs::remove(folder / part.fileName(), ignored);
    }
    bool emptied = false;
    {
        std::lock_guard guard(lock_);
        emptied = releaseParts(parts, assetID);
    }
    if (emptied) removeTreeQuietly(folder);
}

void AssetRenderPipeline::discardStaging(const UUID& assetID) {
    {
        std::lock_guard guard(lock_);
        slots_.erase(assetID);
    }
    removeTreeQuietly(stagingFolder(assetID));
}

void AssetRenderPipeline::resetStaging() {
    {
        std::lock_guard guard(lock_);
        slots_.clear();
    }
    removeTreeQuietly(stagingRoot());
}

std::set<AssetRenderPipeline::Part> AssetRenderPipeline::allThumbnailParts() {
    return {Part::thumbTier(256), Part::thumb(), Part::thumbTier(1024), Part::thumbTier(2048)};
}

// With the 256 and 1024 levels valid, the mask is 1 | 4 = 5.
std::int64_t AssetRenderPipeline::cachedTierMask(const fs::path& image) const {
    std::int64_t mask = 0;
    for (const auto& [level, file] : cache().validCachedLevelURLs(image, kAllLevels)) mask |= tierBit(level);
    return mask;
}

// Narrows the levels to those both wanted and present before checking validity. With wanted = 6
// (512 and 1024) and files for 256 and 512, only 512 is checked, and the result is 2 if it is
// valid, otherwise 0.
std::int64_t AssetRenderPipeline::cachedTierMask(const fs::path& image, std::int64_t wanted) const {
    std::vector<Resolution> levels;
    for (Resolution level : cache().levelsWithFiles(image))
        if (tierBit(level) & wanted) levels.push_back(level);
    if (levels.empty()) return 0;
    std::int64_t mask = 0;
    for (const auto& [level, file] : cache().validCachedLevelURLs(image, levels)) mask |= tierBit(level);
    return mask;
}

const LevelChangeLog& AssetRenderPipeline::levelChanges() const { return cache().levelChanges(); }

// Bits that belong to no level are ignored. The log is keyed by the hash of the image's path.
void AssetRenderPipeline::noteTiersToLookAt(const fs::path& image, std::int64_t tiers) const {
    std::vector<Resolution> levels;
    for (Resolution level : allResolutions)
        if (tierBit(level) & tiers) levels.push_back(level);
    levelChanges().noteChanged(MultiResolutionCache::pathHash(image), levels);
}

Status AssetRenderPipeline::copyAtomically(const fs::path& source, const fs::path& destination) {
    // The vt:: qualifier is needed: the bare name would find this member and call it without end.
    return vt::copyAtomically(source, destination);
}

}  // namespace vt
