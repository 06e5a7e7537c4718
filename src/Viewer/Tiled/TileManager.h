// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/Tiled/TileCache.h"
#include "Viewer/Tiled/TileKey.h"
#include "Viewer/Tiled/TileLoader.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace vt {

struct ViewportSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewportSize&) const = default;
};

// Decides which tiles one tiled view needs: the level for the current scale, the visible
// tiles of that level nearest the view's centre first, and the requests for the missing
// ones. Every changing field lives on the manager's serial queue.
class TileManager : public std::enable_shared_from_this<TileManager> {
public:
    // Null when there is no device.
    static std::shared_ptr<TileManager> create(ImageDocument document, std::shared_ptr<TileCache> tileCache,
                                               std::shared_ptr<const TextureDevice> device = TextureDevice::systemDefault(),
                                               TileLoader::Options loaderOptions = {});

    // Queues storing the viewport (pixels) and transform and recomputing the visible tiles.
    void updateViewport(ViewportSize viewportInPixels, ImageTransform transform);
    // Queues requests for the visible tiles that are neither cached nor already asked for.
    void loadVisibleTiles();
    // The visible tiles as last computed (read synchronously on the manager's queue).
    std::vector<TileInfo> visibleTiles() const;
    // Tiles asked of the loader and not yet delivered (read on the manager's queue).
    std::size_t loadingTileCount() const;

    // Level 0 for scales of 1 or more, else ceil(-log2(scale)), at most the highest level.
    int levelForScale(float scale) const;
    static int levelForScale(float scale, int levelCount);

    // The visible tiles of the chosen level for a viewport in pixels and a transform.
    static std::vector<TileInfo> computeVisibleTiles(const ImageDocument& document, ViewportSize viewportInPixels,
                                                     const ImageTransform& transform);

    const std::shared_ptr<TileLoader>& tileLoader() const { return tileLoader_; }
    const platform::QueuePtr& queue() const { return queue_; }
    const ImageDocument& imageDocument() const { return imageDocument_; }

    TileManager(ImageDocument document, std::shared_ptr<TileCache> tileCache, std::shared_ptr<TileLoader> loader);

private:
    void updateVisibleTiles();
    void tileDidLoad(const TileKey& key, Result<TextureRef> texture);

    const ImageDocument imageDocument_;
    const std::shared_ptr<TileCache> tileCache_;
    const std::shared_ptr<TileLoader> tileLoader_;
    ViewportSize viewportSize_;
    ImageTransform currentTransform_;
    std::vector<TileInfo> visibleTiles_;
    std::unordered_set<TileKey> loadingTiles_;
    platform::QueuePtr queue_;
};

}  // namespace vt
