// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Sync/Staging/ProxyStager.h"
#include "Sync/Staging/StagedAsset.h"
#include "Sync/Staging/StagedPart.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vt {

class LevelChangeLog;
class MultiResolutionCache;
class SyncStore;

// Prepares the files that travel with a photo's library record: the thumbnail tiers the
// thumbnail cache already holds (the 512 level is asked for when missing), an optional HEIC
// proxy and a copy of an oversized sidecar, each photo in staging/<UUID>/ of the sync
// directory. It never renders thumbnails itself.
//
// Staging runs on the serial queue "com.vantrel.sync.render", one photo at a time, and never
// blocks it: a run waiting for the cache's 512 level goes on when the answer comes or after
// 180 s on the process clock, whichever is first; the other is ignored. At most 20 photos
// hold a slot (files staged or about to be).
class AssetRenderPipeline : public std::enable_shared_from_this<AssetRenderPipeline> {
public:
    using Part = StagedPart;
    using Staged = StagedAsset;
    using Completion = std::function<void(Staged)>;

    static constexpr const char* renderQueueLabel = "com.vantrel.sync.render";
    static constexpr std::size_t kSlotLimit = 20;
    static constexpr double kCacheTimeoutSeconds = 180.0;
    // Asks for the 512 level again when the photo changed while it waited, this many times at most.
    static constexpr int kLevelRequestsPerRun = 3;

    // What the pipeline works with; unset members mean the process-wide services.
    struct Services {
        MultiResolutionCache* cache = nullptr;
        SyncStore* store = nullptr;
        std::optional<std::filesystem::path> syncDirectory;
        ProxyRenderers proxy = ProxyRenderers::standard();
    };

    // The process-wide pipeline, created on first use.
    static const std::shared_ptr<AssetRenderPipeline>& shared();
    static std::shared_ptr<AssetRenderPipeline> create(Services services);

    const platform::QueuePtr& renderQueue() const { return render_; }
    // "staging" in the sync directory, and one folder per photo named by its upper-case UUID.
    std::filesystem::path stagingRoot() const;
    std::filesystem::path stagingFolder(const UUID& assetID) const;

    // True when the photo may be staged: it holds a slot already, or fewer than 20 are held
    // and one is reserved for it now.
    bool reserveSlot(const UUID& assetID);

    // Stages the photo's tiers (wantThumbs) and proxy (wantProxy); `completion` receives the
    // result on the render queue, exactly once. Call on the render queue.
    void stage(const UUID& assetID, const std::filesystem::path& source, bool wantThumbs, bool wantProxy,
               Completion completion);
    // The work item callers submit to the render queue: nothing runs, and the completion is
    // not called, once the pipeline is gone.
    static void stageAndDeliver(const std::weak_ptr<AssetRenderPipeline>& pipeline, const UUID& assetID,
                                const std::filesystem::path& source, bool wantThumbs, bool wantProxy,
                                Completion completion);
    // Submits stageAndDeliver to the render queue.
    void submit(const UUID& assetID, const std::filesystem::path& source, bool wantThumbs, bool wantProxy,
                Completion completion);

    // Copies the sidecar into the photo's folder as "xmp.xmp"; the staged file, or nothing
    // (logged) on failure. Runs on the caller's thread.
    std::optional<std::filesystem::path> stageSidecar(const std::filesystem::path& sidecar, const UUID& assetID);

    // Deletes the parts' files; the slot (and the folder) goes when nothing is left in it.
    void removeStaged(const std::set<Part>& parts, const UUID& assetID);
    // Drops the photo's slot and deletes its folder.
    void discardStaging(const UUID& assetID);
    // Drops every slot and deletes the whole staging root.
    void resetStaging();

    // The four thumbnail tiers: 256, 512 ("thumb"), 1024 and 2048.
    static std::set<Part> allThumbnailParts();

    // OR of the tier bits (256: 1, 512: 2, 1024: 4, 2048: 8) of the levels the thumbnail
    // cache holds valid for the image now; 0 when none. Any thread.
    std::int64_t cachedTierMask(const std::filesystem::path& image) const;
    // The same among the tiers of `wanted` alone. When none of them has a file in the cache,
    // which one listing tells, the image and the levels' records are not read.
    std::int64_t cachedTierMask(const std::filesystem::path& image, std::int64_t wanted) const;

    // The cache's record of the images whose levels changed.
    const LevelChangeLog& levelChanges() const;
    // Notes the image's tiers in that record, so that the next scan looks at them again.
    void noteTiersToLookAt(const std::filesystem::path& image, std::int64_t tiers) const;

    static Status copyAtomically(const std::filesystem::path& source, const std::filesystem::path& destination);

    // What a photo's slot holds, nothing when it has none; the number of slots.
    std::optional<std::set<Part>> slot(const UUID& assetID) const;
    std::size_t slotCount() const;

    explicit AssetRenderPipeline(Services services);

private:
    struct Run;

    MultiResolutionCache& cache() const;
    SyncStore& store() const;

    void stageThumbnails(const std::shared_ptr<Run>& run);
    void stageLevel(Run& run, Resolution level, const std::filesystem::path& file);
    // Asks the cache for the 512 level and arms the time-out; the run goes on in
    // receiveLevelResult or levelRequestTimedOut, whichever comes first.
    void requestLevels(const std::shared_ptr<Run>& run);
    void askForLevel(const std::shared_ptr<Run>& run);
    void receiveLevelResult(const std::shared_ptr<Run>& run, const LevelResult& result);
    void levelRequestTimedOut(const std::shared_ptr<Run>& run);
    // The photo cannot be decoded: its thumbnail is no longer owed.
    void forgoThumbnail(const Run& run);
    void finishThumbnails(const std::shared_ptr<Run>& run);

    // Callers hold lock_.
    void recordPart(const Part& part, const UUID& assetID);
    bool releaseParts(const std::set<Part>& parts, const UUID& assetID);

    Services services_;
    platform::QueuePtr render_;
    mutable std::mutex lock_;
    std::map<UUID, std::set<Part>> slots_;
};

}  // namespace vt
