// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewCache.h"

#include <atomic>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The crawl yields to everything: it runs at background quality.
platform::QueuePtr crawlQueue() { return platform::DispatchQueue::global(platform::QoS::background); }

}  // namespace

struct FolderPreviewCache::CrawlRun {
    fs::path root;
    std::uint64_t generation = 0;
    int maxFolders = 0;
    int maxDepth = 0;
    std::vector<fs::path> folders;
};

void FolderPreviewCache::scheduleCrawl(const fs::path& root, int maxDepth, int maxFolders) {
    auto run = std::make_shared<CrawlRun>();
    run->root = root;
    run->maxFolders = maxFolders;
    run->maxDepth = maxDepth;
    {
        std::lock_guard guard(crawlLock);
        run->generation = ++crawlGeneration;
    }
    crawlQueue()->asyncAfter(platform::Duration(kCrawlDelay), [weak = weak_from_this(), run] {
        if (auto self = weak.lock()) self->crawl(run);
    });
}

bool FolderPreviewCache::isCurrentCrawl(std::uint64_t generation) const {
    std::lock_guard guard(crawlLock);
    return crawlGeneration == generation;
}

void FolderPreviewCache::crawl(const std::shared_ptr<CrawlRun>& run) {
    if (!isCurrentCrawl(run->generation)) return;
    run->folders = crawlFolders(run->root, run->maxFolders, run->maxDepth);
    crawlFrom(run, 0);
}

// Skips the folders that need nothing, then composes the next one once the thumbnail cache
// is idle.
void FolderPreviewCache::crawlFrom(const std::shared_ptr<CrawlRun>& run, std::size_t index) {
    for (; index < run->folders.size(); ++index) {
        if (!isCurrentCrawl(run->generation)) return;
        const fs::path& folder = run->folders[index];
        if (cachedPreview(folder) || isKnownEmpty(folder) || loadDiskCopyIntoMemory(folder)) continue;
        composeWhenIdle(run, index);
        return;
    }
}

void FolderPreviewCache::composeWhenIdle(const std::shared_ptr<CrawlRun>& run, std::size_t index) {
    if (!isThumbnailWorkIdle()) {
        if (!isCurrentCrawl(run->generation)) return;
        crawlQueue()->asyncAfter(platform::Duration(kIdlePollInterval), [weak = weak_from_this(), run, index] {
            if (auto self = weak.lock()) self->composeWhenIdle(run, index);
        });
        return;
    }
    if (!isCurrentCrawl(run->generation)) return;
    const fs::path& folder = run->folders[index];
    if (cachedPreview(folder) || isKnownEmpty(folder)) {
        crawlFrom(run, index + 1);
        return;
    }

    // One folder at a time: the next starts a short pause after this preview was answered,
    // or after the time limit when it never is.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto next = [weak = weak_from_this(), run, index, claimed] {
        if (claimed->exchange(true)) return;
        crawlQueue()->asyncAfter(platform::Duration(kPauseBetweenFolders), [weak, run, index] {
            if (auto self = weak.lock()) self->crawlFrom(run, index + 1);
        });
    };
    crawlQueue()->asyncAfter(platform::Duration(kCrawlPreviewWaitLimit), next);
    preview(folder, [next](std::optional<platform::Picture>) { next(); });
}

}  // namespace vt
