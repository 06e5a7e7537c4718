// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FolderPreview/CompositeSlots.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

// Folder tiles of the thumbnail grid: one 512 × 512 picture per folder holding up to four
// 256 px thumbnails of photos found in it or up to two levels below. Previews are kept in
// memory (at most 100) and as one HEIC file per folder in Caches/Plumbrook/FolderPreviews,
// named by the SHA-256 of the folder's path, so that they survive restarts and stay visible
// for folders on disconnected volumes. A crawl, started a few seconds after a folder is
// opened, fills in the previews of its subfolders while the thumbnail cache is idle.
//
// Folders without photos, and folders whose composite failed three times, are remembered
// for the run, until the folder's modification date changes (it gained or lost entries).
//
// Nothing here blocks a thread: waits (for a composite slot, a thumbnail, the thumbnail
// cache going idle, a crawl's pauses) are continuations, each bounded by a time limit read
// on the process clock. An instance must be owned by a shared_ptr (see make()), since its
// queued work holds it weakly.
class FolderPreviewCache : public std::enable_shared_from_this<FolderPreviewCache> {
public:
    // The preview, or nothing when there is none.
    using PreviewCompletion = std::function<void(std::optional<platform::Picture>)>;

    // The thumbnail cache's answer to a request for one photo's 256 px level.
    struct TileAnswer {
        std::optional<platform::Picture> picture;
        // The request was dropped (another folder was opened): nothing is known about the photo.
        bool cancelled = false;
    };
    // Requests the photo's 256 px level and answers exactly once, on any thread (possibly
    // at once on the calling one).
    using TileSource = std::function<void(const std::filesystem::path& image, std::function<void(TileAnswer)> answer)>;

    static constexpr std::size_t kMaxCacheSize = 100;
    static constexpr int kMaxCandidates = 4;
    static constexpr int kCompositeSlotCount = 2;
    static constexpr int kFailuresBeforeGivingUp = 3;
    static constexpr double kCrawlDelay = 5.0;             // seconds
    static constexpr double kIdlePollInterval = 1.0;       // seconds
    static constexpr double kPauseBetweenFolders = 0.3;    // seconds
    // How long a composite waits for one thumbnail; past it the tile stays empty.
    static constexpr double kTileWaitLimit = 60.0;         // seconds
    // How long the crawl waits for one folder's preview before it moves on.
    static constexpr double kCrawlPreviewWaitLimit = 300.0;  // seconds

    // Lower-case extensions of the files that count as photos.
    // "jpg", "jpeg", "png", "tif", "tiff", every HEIF spelling ("heic", "heif", "hif"), "jxl",
    // "cr2", "cr3", "nef", "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc".
    static const std::vector<std::string>& imageExtensions();

    // Created on first use with the disk tier in Caches/Plumbrook/FolderPreviews and the
    // shared thumbnail cache; never destroyed.
    static FolderPreviewCache& shared();
    // An instance of its own; creates the disk folder (a failure is ignored). The tile source
    // and the idle test default to the shared thumbnail cache.
    static std::shared_ptr<FolderPreviewCache> make(std::filesystem::path diskCacheDirectory);

    // Seams, set before first use. Defaults: the shared thumbnail cache, the buffered log.
    TileSource requestTile;
    // Both work lists of the thumbnail cache are empty and nothing is being processed.
    std::function<bool()> isThumbnailWorkIdle;
    std::function<void(const std::string&)> log;

    const std::filesystem::path diskCacheDirectory;

    // Delivers the folder's preview: at once on the calling thread from memory, or with
    // nothing for a folder known to be empty; otherwise later on the main queue. Requests for
    // a folder already being generated share that generation. Any thread.
    void preview(const std::filesystem::path& folder, PreviewCompletion completion);
    // In kCrawlDelay seconds, composes the previews of the folders below `root` (breadth
    // first, at most maxFolders, at most maxDepth levels down) one at a time while the
    // thumbnail cache is idle. Stops any crawl scheduled or running before.
    void scheduleCrawl(const std::filesystem::path& root, int maxDepth, int maxFolders);

    // The memory tier's entry; nothing is generated.
    std::optional<platform::Picture> cachedPreview(const std::filesystem::path& folder) const;
    // The folder gives no preview (no photos, or given up after failures) and has not been
    // modified since that was found.
    bool isKnownEmpty(const std::filesystem::path& folder);

    // ---- Internals, public for tests

    // diskCacheDirectory / (hex SHA-256 of the folder's path + ".heic").
    std::filesystem::path diskCacheURL(const std::filesystem::path& folder) const;
    // The stored preview unless the folder changed after it was written (not tested for a
    // folder whose volume is not mounted); nothing when absent or undecodable.
    std::optional<platform::Picture> loadFromDisk(const std::filesystem::path& folder) const;
    bool loadDiskCopyIntoMemory(const std::filesystem::path& folder);
    // Encodes as HEIC (quality 0.85) under a temporary name beside the file, then renames it
    // into place. A failure is ignored.
    void saveToDisk(const platform::Picture& image, const std::filesystem::path& folder) const;
    // Drops one entry (whichever the table yields first) before storing when full.
    void insertIntoMemory(const std::filesystem::path& folder, const platform::Picture& image);
    // Up to four photos: the folder's own first, then those of its subfolders level by level,
    // each folder's in name order, no deeper than two levels. Nothing when the folder is a
    // package or cannot be listed.
    static std::optional<std::vector<std::filesystem::path>> findPreviewCandidates(const std::filesystem::path& folder);
    // The folders a crawl visits, in listing order.
    static std::vector<std::filesystem::path> crawlFolders(const std::filesystem::path& root, int maxFolders,
                                                           int maxDepth);

    struct Token {};
    FolderPreviewCache(Token, std::filesystem::path diskCacheDirectory);
    ~FolderPreviewCache();
    FolderPreviewCache(const FolderPreviewCache&) = delete;
    FolderPreviewCache& operator=(const FolderPreviewCache&) = delete;

private:
    // How a generation ended, for the failure memory.
    enum class Outcome {
        fromDisk,
        composed,     // stored on disk too
        partial,      // shown to the waiting requests only: some tiles were dropped or timed out
        noPhotos,     // remembered as empty
        failed,       // counts towards giving up
        interrupted,  // disconnected volume, or tiles dropped or timed out: nothing is counted
    };
    struct Composite;
    struct CrawlRun;

    void generatePreview(const std::filesystem::path& folder);
    void runGeneration(const std::filesystem::path& folder, CompositeSlots::LeasePtr slot);
    void requestNextTile(const std::shared_ptr<Composite>& composite);
    void finishComposite(const std::shared_ptr<Composite>& composite);
    void finishGeneration(const std::filesystem::path& folder, std::optional<platform::Picture> image,
                          Outcome outcome, const std::optional<Date>& folderDate, CompositeSlots::LeasePtr slot);
    void deliver(const std::filesystem::path& folder, const std::optional<platform::Picture>& image);

    // The path as text without trailing separators (what pendingCompletions and the disk
    // names are keyed by).
    static std::string pathText(const std::filesystem::path& folder);

    bool isCurrentCrawl(std::uint64_t generation) const;
    void crawl(const std::shared_ptr<CrawlRun>& run);
    void crawlFrom(const std::shared_ptr<CrawlRun>& run, std::size_t index);
    void composeWhenIdle(const std::shared_ptr<CrawlRun>& run, std::size_t index);

    // Keys: the folder's path text exactly as given (no standardisation).
    mutable std::mutex cacheLock;
    std::unordered_map<std::string, platform::Picture> cache;
    std::mutex generatingLock;
    // Keyed by the path text without trailing separators.
    std::unordered_map<std::string, std::vector<PreviewCompletion>> pendingCompletions;
    std::mutex emptyFoldersLock;
    // Each with the folder's modification date when it was found empty (nothing when it
    // could not be read).
    std::unordered_map<std::string, std::optional<Date>> emptyFolders;
    std::unordered_map<std::string, int> failedAttempts;
    mutable std::mutex crawlLock;
    std::uint64_t crawlGeneration = 0;

    std::shared_ptr<CompositeSlots> compositeSlots;
};

// The digest's bytes as lower-case hexadecimal, two digits per byte, no separators.
std::string sha256HexString(const std::array<std::uint8_t, 32>& digest);
// Stable sort, ascending, by each path's last component in the file manager's name order.
void sortURLsByLocalizedName(std::vector<std::filesystem::path>& urls);

}  // namespace vt
