// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TileManager.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Works out which tiles of a picture one view shows and fetches the missing ones into a tile
// cache. Calls from outside post blocks to one serial queue, so the fields they change need no
// lock. updateViewport only recomputes the list; a loadVisibleTiles call after it makes the
// requests, and each answer goes back through the queue to tileDidLoad, which puts the texture in
// the cache. Create managers through a shared_ptr, because the queued blocks find theirs through
// weak_from_this.
std::shared_ptr<TileManager> TileManager::create(ImageDocument document, std::shared_ptr<TileCache> tileCache,
                                                 std::shared_ptr<const TextureDevice> device,
                                                 TileLoader::Options loaderOptions) {
    auto loader = TileLoader::create(std::move(device), std::move(loaderOptions));
    // Null also when the cache is missing, so the other methods use cache and loader without
    // checking them.
    if (!loader || !tileCache) return nullptr;
    return std::make_shared<TileManager>(std::move(document), std::move(tileCache), std::move(loader));
}

TileManager::TileManager(ImageDocument document, std::shared_ptr<TileCache> tileCache, std::shared_ptr<TileLoader> loader)
    : imageDocument_(std::move(document)),
      tileCache_(std::move(tileCache)),
      tileLoader_(std::move(loader)),
      queue_(platform::DispatchQueue::serial("com.plumbrook.tilemanager", platform::QoS::defaultQoS)) {}

void TileManager::updateViewport(ViewportSize viewportInPixels, ImageTransform transform) {
    std::weak_ptr<TileManager> weak = weak_from_this();
    // The block holds the manager weakly: work still queued when the last owner lets go does
    // nothing. Size and transform are set in the same block, so no recomputation sees one without
    // the other.
    queue_->async([weak, viewportInPixels, transform] {
        auto self = weak.lock();
        if (!self) return;
        self->viewportSize_ = viewportInPixels;
        self->currentTransform_ = transform;
        self->updateVisibleTiles();
    });
}

void TileManager::loadVisibleTiles() {
    std::weak_ptr<TileManager> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& tile : self->visibleTiles_) {
            if (self->tileCache_->containsTile(tile.key) || self->loadingTiles_.count(tile.key)) continue;
            // Marked before the request, so a second loadVisibleTiles before the answer skips this
            // tile.
            self->loadingTiles_.insert(tile.key);
            std::weak_ptr<TileManager> manager = self;
            const TileKey key = tile.key;
            self->tileLoader_->loadTile(self->imageDocument_, key, [manager, key](Result<TextureRef> texture) {
                auto strong = manager.lock();
                if (!strong) return;
                // The loader's callback changes nothing itself. It hops to the manager's queue, so
                // loadingTiles_ is not touched while the loop above is still walking the tiles.
                strong->queue_->async([manager, key, texture = std::move(texture)]() mutable {
                    if (auto again = manager.lock()) again->tileDidLoad(key, std::move(texture));
                });
            });
        }
    });
}

void TileManager::tileDidLoad(const TileKey& key, Result<TextureRef> texture) {
    // The mark goes on success and on failure alike. A tile that has left the view meanwhile is
    // still cached.
    loadingTiles_.erase(key);
    // After an error the tile is simply asked for again on the next load.
    if (texture) tileCache_->storeTile(std::move(texture.value()), key);
}

std::vector<TileInfo> TileManager::visibleTiles() const {
    std::vector<TileInfo> tiles;
    // Waits behind the blocks queued earlier, so a call straight after updateViewport returns the
    // new list.
    queue_->sync([&] { tiles = visibleTiles_; });
    return tiles;
}

std::size_t TileManager::loadingTileCount() const {
    std::size_t count = 0;
    queue_->sync([&] { count = loadingTiles_.size(); });
    return count;
}

int TileManager::levelForScale(float scale) const {
    return levelForScale(scale, static_cast<int>(imageDocument_.pyramidLevels.size()));
}

int TileManager::levelForScale(float scale, int levelCount) {
    if (scale >= 1.0f) return 0;
    // A scale of zero or less, or not a number (a first fit against an empty viewport),
    // shows the smallest level rather than a level number that does not exist.
    if (!(scale > 0.0f)) return std::max(0, levelCount - 1);
    // Rounds up to the smaller level: 0.5 gives 1, and 0.3 gives ceil(1.74) = 2. A very small
    // scale stops at the last level.
    const int level = static_cast<int>(std::ceil(-std::log2(scale)));
    return std::min(level, levelCount - 1);
}

void TileManager::updateVisibleTiles() { visibleTiles_ = computeVisibleTiles(imageDocument_, viewportSize_, currentTransform_); }

std::vector<TileInfo> TileManager::computeVisibleTiles(const ImageDocument& document, ViewportSize viewport,
                                                        const ImageTransform& transform) {
    const int levelNumber = levelForScale(transform.scale, static_cast<int>(document.pyramidLevels.size()));
    const PyramidLevel* level = document.level(levelNumber);
    const PyramidLevel* fullSize = document.fullSizeLevel();
    if (!level || !fullSize || level->width <= 0 || level->height <= 0 || fullSize->width <= 0) return {};

    // The transform's scale counts points per level-0 pixel; a pixel of a smaller level
    // covers several of those.
    const double s = double(transform.scale) * (double(fullSize->width) / double(level->width));
    // Everything below divides by s, so a zero or endless scale yields no tiles.
    if (!(s > 0) || !std::isfinite(s)) return {};
    const double W = level->width;
    const double H = level->height;
    const double width = viewport.width / s;
    const double height = viewport.height / s;
    // The visible rectangle in level pixels. With a level 2000 wide, s = 0.5, a viewport of 500
    // and a translation of 100, width is 1000 and minX is 1000 - 200 - 500 = 300. The y sign is
    // opposite: a positive translation.y shows later rows.
    const double minX = W / 2 - transform.translation.x / s - width / 2;
    const double minY = H / 2 + transform.translation.y / s - height / 2;
    const double maxX = minX + width;
    const double maxY = minY + height;
    const double centreX = minX + width / 2;
    const double centreY = minY + height / 2;

    // Converting a double too large for long is undefined, so the value is bounded first.
    const auto clampIndex = [](double value) { return std::clamp(value, -1.0e9, 1.0e9); };
    const long firstColumn = std::max(0L, long(clampIndex(std::floor(minX / kTileSize))));
    // Both ends are inclusive. An edge 2.3 tiles along gives column 3, one more than is visible,
    // unless the level ends sooner. A view far off the picture leaves last below first, and the
    // loops add nothing.
    const long lastColumn = std::min(long((level->width - 1) / kTileSize), long(clampIndex(std::ceil(maxX / kTileSize))));
    const long firstRow = std::max(0L, long(clampIndex(std::floor(minY / kTileSize))));
    const long lastRow = std::min(long((level->height - 1) / kTileSize), long(clampIndex(std::ceil(maxY / kTileSize))));

    std::vector<TileInfo> tiles;
    for (long row = firstRow; row <= lastRow; ++row) {
        for (long column = firstColumn; column <= lastColumn; ++column) {
            TileInfo tile;
            tile.key = TileKey{document.id, levelNumber, int(column), int(row)};
            const double x = double(column) * kTileSize;
            const double y = double(row) * kTileSize;
            // Tiles on the right and bottom edges are cut to what is left of the level.
            tile.rect = TileRect{x, y, std::min<double>(kTileSize, W - x), std::min<double>(kTileSize, H - y)};
            // Distance from the tile's centre to the view's centre, so a lower value is more
            // urgent.
            tile.priority = static_cast<float>(
                std::hypot(x + tile.rect.width / 2 - centreX, y + tile.rect.height / 2 - centreY));
            tiles.push_back(tile);
        }
    }
    // Equal distances keep row order, so the same view gives the same list. loadVisibleTiles
    // requests in this order.
    std::stable_sort(tiles.begin(), tiles.end(), [](const TileInfo& a, const TileInfo& b) { return a.priority < b.priority; });
    return tiles;
}

}  // namespace vt
