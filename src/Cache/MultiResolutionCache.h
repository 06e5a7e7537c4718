// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Status/CacheEntryInfo.h"
#include "Cache/Generation/CacheError.h"
#include "Cache/Status/CacheLogEntry.h"
#include "Cache/CacheRequests.h"
#include "Cache/Status/CacheStatus.h"
#include "Cache/Generation/GenerationError.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Cache/Lane.h"
#include "Cache/Keys/Resolution.h"
#include "Cache/Keys/SourceIdentity.h"
#include "Cache/Keys/XMPTransformState.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/KeyedLocks.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"
#include "Platform/Observable/Published.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class AssetRenderResultBox;
struct BatchCacheWorkItem;
class CacheActivityLog;
class CacheLife;
struct CacheMetadata;
struct CacheWorkItem;
struct CacheWorkQueue;
class FailureMemory;
class FileMonitor;
class InvalidationGenerations;
class LevelChangeLog;
class OwnChangeMemo;
class SidecarUndoTransaction;
class ThumbnailScheduler;
struct XMPMetadata;
struct XMPOrientation;
struct XMPWriterError;
namespace RawDevelopClipboard {
struct Payload;
}

// The process-wide thumbnail cache. On disk, Caches/Plumbrook/<hex SHA-256 of the image's
// path>/ holds one variant per develop state that was rendered: up to four HEIC levels
// ("1024" + suffix + ".heic") and one "metadata" + suffix + ".json" file. Nothing is ever
// evicted. Every level written is noted in the folder's LevelChangeLog, which other processes
// (library sync) read to learn which images gained levels.
//
// Readers take no lock and may run on any thread at once; they share only what is on disk
// with the writers, which expose no half-written file (levels appear by rename, metadata by
// atomic replacement, the metadata after the levels).
//
// This class is the face other areas call. Its state lives in collaborators it owns, each
// with a header of its own that only the cache includes: the work lists, level keys and
// retries (Queue/CacheWorkQueue.h), the log entries waiting to be published
// (Status/CacheActivityLog.h), the failure memory (Generation/FailureMemory.h), and the
// invalidation counts and own-change memo (Invalidation/). Its functions are defined in the
// sub-folder of the part they belong to.
class MultiResolutionCache {
public:
    using Resolution = vt::Resolution;
    using SourceIdentity = vt::SourceIdentity;

    using SuffixOverrideProvider = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    using SourceIdentityProvider = std::function<std::optional<SourceIdentity>(const std::filesystem::path&)>;
    using XMPTransformProvider = std::function<std::optional<XMPTransformState>(const std::filesystem::path&)>;
    // The parsed XMP of an image (sidecar or embedded), nothing when it has none.
    using SidecarMetadataLookup = std::function<std::optional<XMPMetadata>(const std::filesystem::path&)>;

    // The source as it was read before its pixels were decoded; a writer takes it first and
    // hands it to writeVariantMetadata, so that what is stamped is what was rendered.
    struct SourceStamp {
        std::optional<SourceIdentity> identity;
        Date capturedAt;
    };

    enum class MetadataWrite {
        written,
        // The source changed (date, size, or gone) since its stamp was taken: the levels
        // were rendered from content that is no longer there, so nothing was stamped.
        sourceChanged,
    };

    // Created on first use in the user's Caches folder ("Caches/Plumbrook"); never destroyed.
    static MultiResolutionCache& shared();
    // A cache rooted elsewhere (tests). Creates the folder; a failure is ignored, since
    // writers create the image folder, with its parents, before every write.
    explicit MultiResolutionCache(std::filesystem::path cacheDirectory);
    // Work still queued, joined or waiting for a retry is answered with `cancelled`; work
    // running now is waited for; deferred work that comes due later does nothing.
    ~MultiResolutionCache();
    // For the shared cache, which is never destroyed, at the program's end: nothing more
    // starts and the pending work is answered as above, at once. Work running now is not
    // waited for (a RAW decode takes seconds): it finishes on its own thread, or ends with
    // the process, whose objects are not destroyed under it.
    void endWork();
    MultiResolutionCache(const MultiResolutionCache&) = delete;
    MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

    const std::filesystem::path cacheDirectory;

    // Answers for images the cache cannot inspect itself (the offline shadow of disconnected
    // volumes); each answers nothing for every other image. Installed once at launch, then
    // only read.
    SuffixOverrideProvider cacheSuffixOverrideProvider;
    SourceIdentityProvider sourceIdentityProvider;
    XMPTransformProvider xmpTransformProvider;
    // The sidecar reader behind xmpTransform; installed at launch. Unset, every image reads as
    // having no XMP.
    SidecarMetadataLookup sidecarMetadata;

    // ---- Names on disk

    // 64 lower-case hex digits of the SHA-256 of the path as given (not standardized, no
    // trailing slash): the name of the image's folder.
    static std::string pathHash(const std::filesystem::path& image);
    std::filesystem::path imageFolder(const std::filesystem::path& image) const;
    // The record of the images whose levels were written, shared with other processes.
    const LevelChangeLog& levelChanges() const { return *levelChangeLog; }
    // The override provider's answer (the empty text included); else "_x" + cacheKeySuffix
    // for a state with adjustments; else empty.
    std::string variantSuffix(const std::filesystem::path& image, const XMPTransformState& state) const;
    std::filesystem::path levelURL(const std::filesystem::path& image, Resolution level,
                                   const XMPTransformState& state) const;
    std::filesystem::path metadataURL(const std::filesystem::path& image, const XMPTransformState& state) const;

    // ---- Validity

    // The provider's answer, else the file's modification date and size; nothing when its
    // attributes cannot be read.
    std::optional<SourceIdentity> sourceIdentity(const std::filesystem::path& image) const;
    // The level file and the variant's metadata exist, the source has an identity, and the
    // metadata reads back with version 3, the same develop state, and a stamp for this level
    // not older than the source and of the source's size. For images the override provider
    // answers for, a readable version 3 entry is enough.
    bool isCacheValid(const std::filesystem::path& image, Resolution level, const XMPTransformState& state) const;
    // Suffixes of the variants on disk, newest metadata file first.
    std::vector<std::string> cachedVariantSuffixes(const std::filesystem::path& image) const;
    // Logs a line when a level just written does not pass the validity test for the
    // image's current develop state.
    void verifyJustWritten(const std::filesystem::path& image, Resolution level, const XMPTransformState& written) const;

    // ---- Writing a variant

    // Read before decoding the source.
    SourceStamp stampSource(const std::filesystem::path& image) const;
    // Records in the variant's metadata that `levels` (already in place) were rendered with
    // `state` from the source as stamped. Levels of the same variant written earlier keep
    // their own stamps. The caller then runs verifyJustWritten for each level.
    Result<MetadataWrite> writeVariantMetadata(const std::filesystem::path& image, const XMPTransformState& state,
                                               const std::vector<Resolution>& levels, const SourceStamp& stamp);

    // ---- Lookups

    // The develop state the image's levels are keyed under: the provider's, else the one
    // derived from its XMP, else the neutral state.
    XMPTransformState xmpTransform(const std::filesystem::path& image) const;
    // The requested levels that are valid now, under the current develop state.
    std::map<Resolution, std::filesystem::path> validCachedLevelURLs(const std::filesystem::path& image,
                                                                     const std::vector<Resolution>& levels) const;
    // The levels of which some variant has a file in the image's folder, valid or not: one
    // listing, nothing read. A level missing here is not valid under any develop state.
    std::vector<Resolution> levelsWithFiles(const std::filesystem::path& image) const;
    // Develop states of the readable variants on disk, the most recently written first.
    std::vector<XMPTransformState> cachedVariantTransforms(const std::filesystem::path& image) const;
    // The level's picture (the file's first image, as stored) when it is valid under the
    // current develop state; nothing when it is not, or its file cannot be decoded.
    std::optional<platform::Picture> cachedImage(const std::filesystem::path& image, Resolution level) const;
    // The same for a copy that must show the photo as developed: nothing for a camera RAW
    // file with any edit, of its look or its geometry (crop, straighten, a crop's angle).
    // When the develop engine refuses such a file, its levels are made from its embedded
    // preview, at best approximated, and nothing records which way a level was made; its
    // developed render is asked for instead. The orientation is no edit: every level applies it.
    std::optional<platform::Picture> cachedDevelopedImage(const std::filesystem::path& image,
                                                          Resolution level) const;

    // ---- Source readiness and failure memory

    // Still downloading, copied or written: a partial-download name, an empty file, or a
    // young file whose size or date changes during a short second look (which blocks the
    // calling thread for kSecondLookPause).
    bool isSourceStillArriving(const std::filesystem::path& image) const;
    // Logs and fails with sourceStillArriving when the source is still arriving.
    Result<void, CacheError> checkSourceReady(const std::filesystem::path& image) const;
    // Counts one arrival retry for the path; false once more than kMaxArrivalRetries were used.
    bool noteArrivalRetry(const std::filesystem::path& image);
    // Drops the path's arrival retry count (the work queue gave up, or a batch succeeded).
    void forgetArrivalRetries(const std::filesystem::path& image);
    // The file's accumulated failure weight is 3 or more.
    bool isUndecodable(const std::filesystem::path& image) const;
    void recordFailure(const std::filesystem::path& image, int weight, const std::string& reason);
    // Forgets every failure memory of the path, whatever its date and size.
    void clearFailures(const std::filesystem::path& image);

    static constexpr double kYoungFileAge = 3.0;           // seconds
    static constexpr double kSecondLookPause = 0.15;       // seconds
    static constexpr int kMaxArrivalRetries = 40;
    static constexpr double kArrivalRetryDelay = 0.75;     // seconds
    static constexpr int kMaxLoadRetries = 3;
    static constexpr int kBatchFailureWeight = 1;
    static constexpr int kImmediateRenderFailureWeight = 1;
    static constexpr int kSingleLevelFailureWeight = 3;
    static constexpr int kUndecodableWeight = 3;

    // The second look's pause; unset, the calling thread sleeps. Tests replace it to change
    // the file "during" the pause without waiting.
    std::function<void(double seconds)> secondLookPause;

    // ---- Generating levels

    struct GeneratedLevel {
        std::filesystem::path url;
        // Written by this call (generateLevels); from the develop engine or an ImageIO
        // thumbnail (generateLevel).
        bool flag = false;
    };
    using GeneratedLevels = std::map<Resolution, GeneratedLevel>;

    // The valid requested levels as they are, and every missing one from one decode.
    Result<GeneratedLevels, GenerationError> generateLevels(const std::filesystem::path& image,
                                                            const std::vector<Resolution>& levels,
                                                            const XMPTransformState& state);
    // Renders the levels from one decode, writes them largest first, then one metadata file.
    // Levels are filed under the develop state their pixels were rendered with: `state`,
    // except when the develop engine rendered the image's current sidecar, whose state then
    // names the files.
    Result<GeneratedLevels, GenerationError> generateMissingLevels(const std::filesystem::path& image,
                                                                   const std::vector<Resolution>& levels,
                                                                   const XMPTransformState& state);
    // Renders and writes one level (with orientation 1 recorded in the file); `shown` gets its
    // picture before it is encoded.
    Result<GeneratedLevel, GenerationError> generateLevel(const std::filesystem::path& image, Resolution level,
                                                          const XMPTransformState& state,
                                                          const LevelPictureShown& shown = {});
    // Writes a rendition made elsewhere as the levels it is large enough for; never fails as
    // a whole: the result holds the levels whose file and metadata were both written.
    std::map<Resolution, std::filesystem::path> adoptRenderedLevels(const platform::Picture& picture,
                                                                    const std::filesystem::path& image,
                                                                    const std::vector<Resolution>& levels,
                                                                    const XMPTransformState& state);

    // ---- Work queue: every request is answered exactly once, at once on the caller's thread
    // when the level is valid or the image is refused, else on the processing queue.

    // One level. Callers pass retry count 0 and boost 0. `onPicture`, when given, receives the
    // level's picture as soon as it is made, before it is encoded and written, when this
    // request renders the level (not when it joins a render in flight or is answered at once).
    void generateCache(const std::filesystem::path& image, Resolution level, std::int64_t retryCount, Lane lane,
                       std::int64_t priorityBoost, LevelCompletion completion, LevelPictureShown onPicture = {});
    // One level's file for a caller outside the grid (library sync staging, the activity
    // tab): watches the image and its sidecars until the request is answered, and answers as
    // generateCache does with retry count 0 and boost 0, joining a generation of the same
    // level already in flight.
    void requestLevelFile(const std::filesystem::path& image, Resolution level, Lane lane,
                          LevelCompletion completion);
    // The same, for a caller that wants no answer (the level is simply rendered again).
    void generateCache(const std::filesystem::path& image, Resolution level, std::int64_t retryCount, Lane lane,
                       std::int64_t priorityBoost);
    // Several levels of one image from one decode (empty: all four); answered with every
    // level known to exist.
    void generateCaches(const std::filesystem::path& image, const std::vector<Resolution>& levels, Lane lane,
                        std::int64_t priorityBoost, BatchCompletion completion = {});
    // Ordering hints, stored standardized; nothing clears them.
    void setPriorityDirectory(const std::optional<std::filesystem::path>& folder);
    void setPriorityImage(const std::optional<std::filesystem::path>& image);
    // The image was just drawn on screen (the 300 most recent ones go first).
    void markVisible(const std::filesystem::path& image);
    static constexpr std::size_t kRecentVisibleLimit = 300;
    // Drops every queued prefetch item and answers it (the browser opened another folder):
    // single levels with CacheError::cancelled, batches with the levels that existed.
    void cancelQueuedPrefetch();
    // The view that asked for the level no longer shows the image (its cell left the screen
    // before its turn): a queued visible-lane item of that level that no other request joined
    // leaves the list and is answered with CacheError::cancelled. A running item, or one that
    // others wait for, stays. True when an item was withdrawn.
    bool withdrawQueuedLevel(const std::filesystem::path& image, Resolution level);
    // Both work lists are empty and nothing is being processed.
    bool isWorkQueueIdle() const;
    // Items waiting in either work list, plus those taken and not yet answered.
    std::size_t workItemCount() const;
    // A completion that opens the answered level file as a picture for the callback (nothing
    // on failure, or when the cache is gone).
    LevelCompletion levelImageFromResult(PictureCallback callback) const;

    // The key under which requests for one level of one image and develop state are merged:
    // path hash, "-", pixel size, "-", cacheKeySuffix (always present).
    static std::string levelKey(const std::filesystem::path& image, Resolution level, const XMPTransformState& state);
    // The key under which batches for the same missing levels of one image and develop state
    // are merged: path hash, "-", cacheKeySuffix, "-", the missing pixel sizes sorted as text
    // and joined by "," (so 1024 comes before 256).
    static std::string batchKey(const std::filesystem::path& image, const XMPTransformState& state,
                                const std::vector<Resolution>& missing);

    // Posted on the main queue with "imageURL" each time the loop has generated a 256 px level.
    static constexpr const char* thumbnailReadyNotification = "ThumbnailReady";

    // "com.plumbrook.cache.processing": the answers of the work items, one at a time in the
    // order the items were taken; invalidation and clearing run their deletions here.
    const platform::QueuePtr processingQueue;
    // How many items render at once (on the global queues). A render uses about one core
    // most of the time; two cores stay free for the interface, except for the slot kept for
    // visible work while the folder is being filled. Set before the first request.
    std::size_t maxItemsInFlight = defaultItemsInFlight();
    static std::size_t defaultItemsInFlight();

    // What the processing loop renders with: unset, generateLevel and generateLevels. Tests
    // replace them (count renders, fail on demand). Set before the first request.
    using LevelGenerator = std::function<Result<GeneratedLevel, GenerationError>(
        const std::filesystem::path&, Resolution, const XMPTransformState&)>;
    using BatchGenerator = std::function<Result<GeneratedLevels, GenerationError>(
        const std::filesystem::path&, const std::vector<Resolution>&, const XMPTransformState&)>;
    LevelGenerator levelGenerator;
    BatchGenerator batchGenerator;
    // Called by a render once its levels are encoded, just before it files them (tests hold
    // a render there).
    std::function<void(const std::filesystem::path&)> beforeFiling;
    // When an answer leaves the work queue idle, what the work freed goes back to the system
    // (unset: platform::handBackFreedMemory, at most once per 5 s), once the user has been
    // idle for secondsUntilUserIdle() (unset: the ends of the shared scheduler's hold
    // windows, the grid scrolling and an editor at work). Tests replace them.
    std::function<void()> handBackFreedMemory;
    std::function<double()> secondsUntilUserIdle;
    // How often the processing loop and the immediate render render an image again when it
    // was invalidated while they rendered it.
    static constexpr int kMaxSupersededRedos = 3;

    static constexpr double kLoadRetryDelayStep = 0.5;  // seconds, times the retry number

    // ---- Neighbour prefetch (the image the browser shows and the ones beside it): batches
    // whose completion writes one line to the buffered log.

    void generateCachesForCurrentImage(const std::filesystem::path& image, const std::vector<Resolution>& levels,
                                       Lane lane, std::int64_t priorityBoost);
    void generateCachesForPreviousImage(const std::filesystem::path& image, const std::vector<Resolution>& levels,
                                        Lane lane, std::int64_t priorityBoost);
    void generateCachesForNextImage(const std::filesystem::path& image, const std::vector<Resolution>& levels,
                                    Lane lane, std::int64_t priorityBoost);

    // ---- Status, log and inspection

    // Published on the main queue at most every kStatusFlushDelay.
    platform::Published<CacheStatus> status;
    // Oldest first, at most kCacheLogLimit entries.
    platform::Published<std::vector<CacheLogEntry>> cacheLog;
    static constexpr double kStatusFlushDelay = 0.3;  // seconds
    static constexpr std::size_t kCacheLogLimit = 1000;

    // Any thread.
    void appendLog(CacheLogEntry entry);
    void scheduleStatusFlush();
    // The four levels (256, 512, 1024, 2048) under the image's current develop state.
    std::vector<CacheEntryInfo> cacheEntries(const std::filesystem::path& image) const;
    struct QueueSnapshot {
        std::optional<std::string> currentPath;  // while the loop runs
        std::vector<std::string> queuedPaths;    // batches first, then single items
    };
    QueueSnapshot debugQueueSnapshot() const;
    struct QueueCounts {
        std::int64_t queued = 0;          // items of both lists
        std::int64_t generatingKeys = 0;  // level keys queued or running
        std::optional<std::string> currentPath;
    };
    QueueCounts debugCounts() const;
    // Entries directly inside the cache folder (one per cached image).
    std::int64_t cachedImageCount() const;
    // Bytes of every file below the cache folder.
    std::int64_t totalCacheSize() const;

    // ---- Sidecar monitoring and batches for other services

    // Watches the image and every sidecar it has now, for `holder` (see FileMonitor::watch for
    // `stillWanted`); returns the files it asked to watch.
    std::vector<std::filesystem::path> startSidecarMonitoring(const std::filesystem::path& image,
                                                              FileMonitor::Holder holder,
                                                              const std::function<bool()>& stillWanted = {});
    // The background scheduler's batch: once it is answered, the item key leaves the
    // scheduler's in-flight set (when the scheduler still exists) and the group is left once.
    void generateCachesForScheduler(const std::filesystem::path& image, const std::vector<Resolution>& levels,
                                    Lane lane, std::int64_t priorityBoost, std::weak_ptr<ThumbnailScheduler> scheduler,
                                    std::string itemKey, platform::DispatchGroup group);
    // Library sync's asset render: the answer goes into the box, which the sync engine waits
    // on (already there when this returns, when nothing had to be rendered).
    void generateCachesForAssetRender(const std::filesystem::path& image, const std::vector<Resolution>& levels,
                                      Lane lane, std::int64_t priorityBoost,
                                      std::shared_ptr<AssetRenderResultBox> resultBox);

    // ---- Renders for other services

    // The image with a develop payload applied (preset hover previews, edit-history
    // thumbnails): the develop engine for RAW files and developed photos, else the decoded
    // image with the quick develop approximation. Nothing when neither can render it.
    static std::optional<platform::Picture> renderHoverPreview(const std::filesystem::path& image,
                                                               const RawDevelopClipboard::Payload& payload,
                                                               int longEdge);
    // The image as its sidecar develops it, for gallery export.
    static std::optional<platform::Picture> renderForExport(const std::filesystem::path& image, int longEdge);

private:
    // ---- Work-queue primitives for invalidation and clearing

    // Forgets all single-level work of the image: queued items leave the list, every level
    // key of its path hash is freed (a running item then answers only its own completion),
    // and the items and all their waiters are answered with `answer`.
    void abandonWorkForImage(const std::filesystem::path& image, const GenerationError& answer);

    // xmpTransform with the image's sidecar metadata already read.
    XMPTransformState xmpTransform(const std::filesystem::path& image, const std::optional<XMPMetadata>& metadata) const;
    // The level's picture when it is valid under `state`.
    std::optional<platform::Picture> validLevelPicture(const std::filesystem::path& image, Resolution level,
                                                       const XMPTransformState& state) const;

    // Tests reach the primitives above through this.
    friend struct MultiResolutionCacheTestAccess;

    // Queued, joined and retrying work, taken off the lists and answered with `cancelled`.
    void answerPendingWorkCancelled();

    // How deferred work holds this cache weakly (CacheLife::run).
    const std::shared_ptr<CacheLife> life = makeLife(this);
    static std::shared_ptr<CacheLife> makeLife(MultiResolutionCache* cache);

    // ---- Work-queue machinery

    void enqueue(CacheWorkItem item);
    void enqueueBatch(BatchCacheWorkItem item);
    // After an enqueue: publishes the new count and starts the loop unless it runs.
    void startProcessingIfIdle();
    // Hands out the items the order allows now: visible-lane single levels while slots are
    // free, anything else only when nothing runs. Marks the loop idle when both lists are
    // empty and nothing runs.
    void nextWorkItem();
    // Render an item taken with `ticket` (on a global queue), then hand its answer to the
    // queue's answer order.
    void processItem(CacheWorkItem item, std::uint64_t ticket);
    void processBatch(BatchCacheWorkItem item, std::uint64_t ticket);
    // On the processing queue: the answers, retries, log entries and notifications of an item.
    void answerItem(CacheWorkItem item, const Result<GeneratedLevel, GenerationError>& generated,
                    std::chrono::steady_clock::time_point start);
    void answerBatch(BatchCacheWorkItem item, const Result<GeneratedLevels, GenerationError>& generated,
                     std::chrono::steady_clock::time_point start);
    // A render ended: its slot is free for the next item.
    void renderEnded(bool aheadOfNeed, bool slotHandedOn = false);
    // On the answer that left the queue idle: hands back freed memory now, or once the user is
    // idle if the queue is still idle then.
    void handBackWhenUserIdle();
    // A visible item whose picture is on screen gives its slot to the next item while it is
    // encoded and written; false when as many items are being written that way as there are slots.
    bool handOnSlotWhileFiling();
    // Hands the item to a retry after `delay` on the process clock; its completion waits in
    // the queue's pending retries meanwhile.
    void scheduleRetry(CacheWorkItem item, double delay);
    // Takes the single items still queued under the key out of the list and answers them and
    // their waiters with `level` (a batch just made it); running items are left alone.
    void answerQueuedItems(const std::string& key, const std::filesystem::path& level);
    void flushStatus();

    // The lists, level keys, renders in flight and retries (Queue/CacheWorkQueue.h).
    const std::unique_ptr<CacheWorkQueue> queue;

    // Log entries and run counts waiting for the next status flush (Status/CacheActivityLog.h).
    const std::unique_ptr<CacheActivityLog> activity;

    // The develop engine's render of the image's current sidecar, and the state that names it.
    struct DevelopedRendering {
        std::map<int, platform::Picture> pictures;
        XMPTransformState state;
    };
    std::optional<DevelopedRendering> renderWithDevelopEngine(const std::filesystem::path& image,
                                                              const std::vector<int>& sizes,
                                                              const XMPTransformState& requested) const;
    Result<void, GenerationError> writeMetadataFor(const std::filesystem::path& image, const XMPTransformState& state,
                                                   const std::vector<Resolution>& levels, const SourceStamp& stamp);

    // Invalidations per image: renders file their levels only when none came since they
    // started, and deletions spare what later renders filed.
    const std::unique_ptr<InvalidationGenerations> invalidations;
    // The count a render of the image started at: the work item's when the processing loop
    // runs it (RenderStart), else the count now.
    std::uint64_t renderStartGeneration(const std::filesystem::path& image) const;

    // Failure weights and arrival retries by source (Generation/FailureMemory.h).
    const std::unique_ptr<FailureMemory> failures;

    // Store/LevelChangeLog.h.
    const std::unique_ptr<LevelChangeLog> levelChangeLog;

    std::optional<CacheMetadata> readMetadata(const std::filesystem::path& file) const;

    // By metadata file: serialises its read-merge-write within the process, so that two
    // writers of one variant never drop each other's level stamps. Writers of other files do
    // not wait: each write waits for the disk, and some writers run in the idle class.
    platform::KeyedLocks metadataWriteLocks;

public:
    // ---- Invalidation, rotation, rename and clearing

    // The sidecar's new orientation, or why it could not be written.
    using RotationCompletion = std::function<void(const Result<XMPOrientation, XMPWriterError>&)>;

    static constexpr double kMonitorEchoWindow = 3.0;                 // seconds
    static constexpr std::size_t kInternalInvalidationMemoLimit = 512;
    static constexpr double kDeferredRefreshEditorBusy = 4.0;         // seconds
    static constexpr std::size_t kImmediateRenderLimit = 4;

    // Subscribes handleFileChange, holding this cache weakly, to the directory watcher under
    // "MultiResolutionCache" (replacing an earlier subscriber of that name). Called once at
    // launch for the shared cache.
    void startFileChangeSubscription();
    void startFileChangeSubscription(FileMonitor& monitor);
    // A watched file changed: a sidecar invalidates the image it belongs to as a develop
    // change, any other file itself.
    void handleFileChange(const std::filesystem::path& file);
    // Drops the image's levels (on processingQueue, then "CacheInvalidated" and a new request
    // for its 256 px level), or owes the refresh while a RAW editor holds the image.
    // `fromMonitor`: the call comes from handleFileChange, which ignores the echo of a change
    // that was invalidated directly less than kMonitorEchoWindow ago.
    void invalidateCache(const std::filesystem::path& image, bool developChange, bool fromMonitor);
    // Marks a change the cache made or already handled itself (a direct invalidation, the
    // sidecar write of a rotation), so that the directory watcher's echo of it within
    // kMonitorEchoWindow is ignored.
    void rememberOwnChange(const std::filesystem::path& image);
    // "plumbrook.cache.rotation": serial, user initiated, created on first use; a quit waits
    // for it.
    static const platform::QueuePtr& rotationQueue();
    // "plumbrook.cache.rotated-levels": serial, utility; a quit abandons it.
    static const platform::QueuePtr& rotatedLevelsQueue();
    // On the rotation queue: writes the turn into the sidecar (filed under the transaction,
    // when given) and answers the completion on the main queue; then on the rotated-levels
    // queue turns the cached levels, and on the main queue posts "ImageRotationChanged".
    void writeRotationAndRotateLevels(const std::filesystem::path& image, std::int64_t quarterTurns,
                                      std::shared_ptr<SidecarUndoTransaction> transaction,
                                      RotationCompletion completion);
    // Turns the levels valid under `before` by their own pixels into levels of `after`, the
    // state the turn wrote; the levels rewritten, smallest first.
    std::vector<Resolution> rotateCachedLevels(const std::filesystem::path& image, std::int64_t quarterTurns,
                                               const XMPTransformState& before, const XMPTransformState& after);
    // After a rename or move: the image folder follows the file to its new key.
    void rekey(const std::filesystem::path& oldImage, const std::filesystem::path& newImage);
    // Invalidates the image when its variant's metadata no longer matches the file.
    void refreshIfStale(const std::filesystem::path& image);
    // Empties the cache folder, answers the queued single-level requests and forgets the
    // failure memory; queued batches stay.
    void clearCache();
    // Renders `level` of at most the first kImmediateRenderLimit images at once, outside the
    // work queue. The images of an earlier call that no render has begun are dropped.
    void generateLevelNow(const std::vector<std::filesystem::path>& images, Resolution level);

private:
    // When each image was last invalidated other than by the directory watcher
    // (Invalidation/OwnChangeMemo.h).
    const std::unique_ptr<OwnChangeMemo> ownChanges;
};

// The picture at each size it is large enough for, largest first, each smaller one drawn from
// the next larger result; never enlarged.
std::map<int, platform::Picture> scaleToLevelSizes(const platform::Picture& picture, std::vector<int> sizes);

}  // namespace vt
