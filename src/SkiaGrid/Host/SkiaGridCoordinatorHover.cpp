// SPDX-License-Identifier: GPL-3.0-or-later
// The grid as a surface of the preset hover preview: previews replace a cell's thumbnail
// while the Presets menu is open, and the real thumbnail comes back when it closes.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Cache/MultiResolutionCache.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Each bound is inclusive, so tier 512 maps to small and 513 to medium. Anything above 1024,
// including the top hover tier 2048, falls through to large.
Resolution resolutionForTier(int tier) {
    if (tier <= 256) return Resolution::tiny;
    if (tier <= 512) return Resolution::small;
    if (tier <= 1024) return Resolution::medium;
    return Resolution::large;
}

}  // namespace

// The bounds sit above the tiers they select, so a slight enlargement is accepted before the next
// tier is used. A thumbnail size of 150 at backing scale 2 gives 300 pixels and stays at 256; 301
// pixels gives 512.
int SkiaGridCoordinator::hoverTierForPixels(double pixels) {
    if (pixels <= 300) return 256;
    if (pixels <= 640) return 512;
    if (pixels <= 1280) return 1024;
    return 2048;
}

// Returns nothing when the view is gone, is not in a window, or does not list the image as a
// non-folder item. An unset isInWindow counts as being in a window. Success records the image and
// tier in hoverTier_, which prepareHoverPreview requires.
std::optional<int> SkiaGridCoordinator::hoverPreviewSize(const fs::path& image) {
    auto view = view_.lock();
    if (!view || (services_.isInWindow && !services_.isInWindow())) return std::nullopt;
    const auto& items = view->items();
    const bool listed =
        std::any_of(items.begin(), items.end(), [&](const GridItemRef& item) { return !item->isFolder && item->url() == image; });
    if (!listed) return std::nullopt;
    int tier = 0;
    // The tier last requested for this image wins; the estimate from the cell size serves only
    // images without such a record.
    if (const auto requested = lastRequestedTier_.find(image.string()); requested != lastRequestedTier_.end())
        tier = requested->second;
    else
        tier = hoverTierForPixels(view->thumbnailSize() * view->backingScale());
    std::lock_guard guard(hoverLock_);
    hoverTier_ = std::make_pair(image, tier);
    return tier;
}

void SkiaGridCoordinator::prepareHoverPreview(const fs::path& image) {
    int tier = 0;
    {
        std::lock_guard guard(hoverLock_);
        if (!hoverTier_ || hoverTier_->first != image) return;
        // The kept thumbnail stays the one from before the first preview.
        if (hoverOriginal_ && hoverOriginal_->url == image) return;
        tier = hoverTier_->second;
    }
    // The lookup runs without hoverLock_, which is held only to copy or store state. An empty
    // result is stored too, as it tells clearHoverPreview that this image has no picture to put
    // back.
    std::optional<platform::Picture> original =
        services_.cachedLevel ? services_.cachedLevel(image, tier)
                              : MultiResolutionCache::shared().cachedImage(image, resolutionForTier(tier));
    std::lock_guard guard(hoverLock_);
    hoverOriginal_ = HoverOriginal{image, tier, std::move(original)};
}

void SkiaGridCoordinator::showHoverPreview(const platform::Picture& rendered, const fs::path& image) {
    int tier = 0;
    {
        std::lock_guard guard(hoverLock_);
        // The kept original's tier comes first, so the preview goes in under the same tier that
        // clearHoverPreview later restores.
        if (hoverOriginal_ && hoverOriginal_->url == image) tier = hoverOriginal_->tier;
        else if (hoverTier_ && hoverTier_->first == image) tier = hoverTier_->second;
        else return;  // a late preview for another image, or after the hover ended
    }
    if (auto view = view_.lock()) view->setThumbnail(rendered, image, tier);
}

void SkiaGridCoordinator::clearHoverPreview() {
    std::optional<HoverOriginal> original;
    {
        std::lock_guard guard(hoverLock_);
        // Moving out of an optional leaves it engaged, so without the reset below showHoverPreview
        // would still find an original here.
        original = std::move(hoverOriginal_);
        hoverOriginal_.reset();
        hoverTier_.reset();
    }
    auto view = view_.lock();
    if (!original || !view) return;
    // Without a kept picture the cell is invalidated instead, so the preview does not stay in it.
    if (original->image) view->setThumbnail(*original->image, original->url, original->tier);
    else view->invalidateThumbnailForURL(original->url);
}

}  // namespace vt
