// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiledTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Viewer/Tiled/TileManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

namespace vt {
namespace {

using platform::MainQueue;

// Checks which pyramid level and which tiles are picked for a given viewport and transform, and
// that a tile is loaded once, then held or retried. The first tests call the static functions on
// documents that exist only as sizes, so no picture is decoded. The later ones go through
// ManagerRig, whose decoder waits on a gate so that loads can be observed in flight. There the
// order is updateViewport, loadVisibleTiles, opening the gate, then draining the main queue, after
// which the cache and the device's texture count show the result.
ImageTransform scaled(float scale, double tx = 0, double ty = 0) {
    ImageTransform transform;
    transform.scale = scale;
    transform.translation = {tx, ty};
    return transform;
}

// The expected level is log2(1 / scale) rounded up and held within 0 and levels - 1. For 0.4 that
// is 1.32, so level 2; 0.2375 gives 2.07, so level 3, or level 1 when there are just two. Zero,
// negative and NaN scales have no usable logarithm and must give the last level.
TEST(TileManager, LevelChoice) {
    struct Case { float scale; int levels; int level; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : std::initializer_list<Case>{{2, 5, 0}, {1, 5, 0}, {0.75f, 5, 1}, {0.5f, 5, 1}, {0.4f, 5, 2},
                                                     {0.25f, 5, 2}, {0.2f, 5, 3}, {0.1f, 3, 2}, {0.2375f, 5, 3},
                                                     {0.2375f, 2, 1}, {0, 4, 3}, {-1, 4, 3}, {nan, 4, 3}}) {
        EXPECT_EQ(TileManager::levelForScale(c.scale, c.levels), c.level) << "scale " << c.scale << ", " << c.levels << " levels";
    }
}

TEST(TileManager, VisibleTilesNearestTheCentreFirst) {
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(4000, 3000, 5));
    // Tile indices run from the start divided by 256, rounded down, to the end divided by 256,
    // rounded up, both included. Across, 1500 / 256 = 5.86 gives 5 and 2500 / 256 = 9.77 gives 10;
    // down, 4.30 gives 4 and 7.42 gives 8. That makes 6 x 5 tiles.
    const auto tiles = TileManager::computeVisibleTiles(document, {1000, 800}, scaled(1));
    // Visible rectangle (1500, 1100, 1000, 800): columns 5 to 10, rows 4 to 8.
    ASSERT_EQ(tiles.size(), 30u);
    // Tile (7, 5) has its centre at (1920, 1408), which is 80 and 92 pixels from the view's centre
    // (2000, 1500). The neighbours (8, 5) and (7, 6) are 176 and 164 pixels off on one axis, so
    // they come later.
    EXPECT_EQ(tiles.front().key, (TileKey{document.id, 0, 7, 5}));
    EXPECT_EQ(tiles.front().rect, (TileRect{1792, 1280, 256, 256}));
    EXPECT_FLOAT_EQ(tiles.front().priority, float(std::hypot(80.0, 92.0)));
    // The minimums start at 99, above the indices of a 4000 x 3000 level, so the first tile
    // replaces them.
    int minX = 99, maxX = 0, minY = 99, maxY = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        minX = std::min(minX, tiles[i].key.x), maxX = std::max(maxX, tiles[i].key.x);
        minY = std::min(minY, tiles[i].key.y), maxY = std::max(maxY, tiles[i].key.y);
        if (i > 0) {
            EXPECT_LE(tiles[i - 1].priority, tiles[i].priority);
        }
    }
    EXPECT_EQ(std::tuple(minX, maxX, minY, maxY), std::tuple(5, 10, 4, 8));

    // Scale 2: level 0 and a rectangle half the viewport (1744..2256 x 1244..1756).
    const auto zoomed = TileManager::computeVisibleTiles(document, {1024, 1024}, scaled(2));
    ASSERT_EQ(zoomed.size(), 16u);  // columns 6 to 9, rows 4 to 7
    for (const auto& tile : zoomed) {
        EXPECT_EQ(tile.key.level, 0);
        EXPECT_TRUE(tile.key.x >= 6 && tile.key.x <= 9 && tile.key.y >= 4 && tile.key.y <= 7);
    }
}

TEST(TileManager, LevelsAboveZeroAreMeasuredInTheirOwnPixels) {
    // At scale 0.5 level 1 (2000 x 1500) shows one level pixel per point: a 1000 x 800 view
    // covers (500, 350)-(1500, 1150) of it, not the whole level.
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(4000, 3000, 5));
    // The same rounding applies in level pixels: 500 / 256 = 1.95 gives column 1 and 1500 / 256 =
    // 5.86 gives column 6. Measuring the view in level 0 pixels would ask for far more of the
    // level.
    const auto tiles = TileManager::computeVisibleTiles(document, {1000, 800}, scaled(0.5f));
    ASSERT_EQ(tiles.size(), 30u);  // columns 1 to 6, rows 1 to 5
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile.key.level, 1);
        EXPECT_TRUE(tile.key.x >= 1 && tile.key.x <= 6 && tile.key.y >= 1 && tile.key.y <= 5) << tile.key.x << "," << tile.key.y;
    }
}

TEST(TileManager, EdgesAndEmptyCases) {
    const ImageDocument narrow = test::documentWithLevels({{0, 1000, 300, false}});
    const auto tiles = TileManager::computeVisibleTiles(narrow, {2000, 2000}, scaled(1));
    // The view is larger than the picture, so the index range is cut to the tiles that exist: 4
    // columns by 2 rows. The last column keeps 1000 - 3 x 256 = 232 pixels and the last row 300 -
    // 256 = 44.
    ASSERT_EQ(tiles.size(), 8u);
    for (const auto& tile : tiles) {
        if (tile.key.x == 3) {
            EXPECT_EQ(tile.rect.width, 232);
        }
        if (tile.key.y == 1) {
            EXPECT_EQ(tile.rect.height, 44);
        }
    }
    // A document without levels, a picture panned wholly out of view on either axis, and an empty
    // viewport at scale 0, where 0 / 0 would arise, must all give an empty list.
    EXPECT_TRUE(TileManager::computeVisibleTiles(test::documentWithLevels({}), {1000, 800}, scaled(1)).empty());
    EXPECT_TRUE(TileManager::computeVisibleTiles(narrow, {1000, 800}, scaled(1, 1e6, 0)).empty());
    EXPECT_TRUE(TileManager::computeVisibleTiles(narrow, {1000, 800}, scaled(1, 0, -1e6)).empty());
    EXPECT_TRUE(TileManager::computeVisibleTiles(narrow, {0, 0}, scaled(0)).empty());
}

// The decoder captures this, so a rig has to stay where it was built. A test that loads tiles must
// open the gate before it drains the queue, because the loads cannot finish until then.
struct ManagerRig {
    explicit ManagerRig(ImageDocument doc) : document(std::move(doc)) {
        TileLoader::Options options;
        options.decode = [this](const std::filesystem::path&) -> Result<platform::Picture> {
            // Blocks the thread that decodes, not the test: loadVisibleTiles returns while the
            // gate is still shut.
            gate.wait();
            return test::positionPicture(document.pyramidLevels.front().width, document.pyramidLevels.front().height);
        };
        manager = TileManager::create(document, cache, device, std::move(options));
    }
    ImageDocument document;
    std::shared_ptr<TileCache> cache = std::make_shared<TileCache>();
    std::shared_ptr<test::CountingDevice> device = std::make_shared<test::CountingDevice>();
    std::promise<void> open;
    // Has to be declared after open, since members are initialised in declaration order and the
    // future is taken from that promise.
    std::shared_future<void> gate = open.get_future().share();
    std::shared_ptr<TileManager> manager;
};

TEST(TileManager, AsksForEachMissingTileOnceUntilItArrives) {
    ManagerRig rig(test::documentWithLevels({{0, 600, 500, false}}));
    rig.manager->updateViewport({600, 500}, scaled(1));
    const auto visible = rig.manager->visibleTiles();
    // 600 x 500 pixels need 3 columns and 2 rows of 256-pixel tiles.
    ASSERT_EQ(visible.size(), 6u);

    // The first load waits in the decoder while frames keep asking.
    for (int frame = 0; frame < 3; ++frame) rig.manager->loadVisibleTiles();
    // Three rounds of requests still leave six loads: a tile already on its way is not queued a
    // second time.
    EXPECT_EQ(rig.manager->loadingTileCount(), 6u);
    rig.open.set_value();
    MainQueue::drain();
    // One texture per tile; repeated loads would have made up to 18.
    EXPECT_EQ(rig.device->made, 6);
    EXPECT_EQ(rig.manager->loadingTileCount(), 0u);
    for (const auto& tile : visible) EXPECT_TRUE(rig.cache->containsTile(tile.key));

    // Held tiles are not asked for again.
    rig.manager->loadVisibleTiles();
    // Draining again gives an unwanted second load the chance to show up in the count.
    MainQueue::drain();
    EXPECT_EQ(rig.device->made, 6);
}

TEST(TileManager, AFailedDeliveryIsAskedForAgainOnTheNextLoad) {
    ManagerRig rig(test::documentWithLevels({{0, 200, 200, false}}));
    // Opened before any load, so this test's decoder never waits.
    rig.open.set_value();
    rig.device->failing = true;  // not even a placeholder can be made
    rig.manager->updateViewport({200, 200}, scaled(1));
    rig.manager->loadVisibleTiles();
    MainQueue::drain();
    EXPECT_EQ(rig.device->made, 2);  // the tile, then its placeholder
    // The loading mark must go even when delivery fails. If it stayed, the tile would count as on
    // its way and the load below would skip it.
    EXPECT_EQ(rig.manager->loadingTileCount(), 0u);
    EXPECT_FALSE(rig.cache->containsTile({rig.document.id, 0, 0, 0}));

    rig.device->failing = false;
    rig.manager->loadVisibleTiles();
    MainQueue::drain();
    EXPECT_TRUE(rig.cache->containsTile({rig.document.id, 0, 0, 0}));
}

TEST(TileManager, NoDeviceNoManager) {
    EXPECT_EQ(TileManager::create(test::documentWithLevels({}), std::make_shared<TileCache>(), nullptr), nullptr);
}

}  // namespace
}  // namespace vt
