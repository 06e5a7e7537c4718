// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TileCache.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Exercises the tile cache's byte budget and its order of use. Storing and reading a tile both
// make it the youngest, and eviction takes the oldest until the new tile fits. The tests store
// small sets of keyed textures and then look at presence, memory use and order.
TileKey key(int x, int y = 0, int level = 0) {
    // Static, so equal coordinates give equal keys across calls.
    static const UUID image = UUID::random();
    return TileKey{image, level, x, y};
}

TextureRef texture(int side = 256) { return CPUTexture::make(side, side, PixelFormat::rgba8); }

TEST(TileCache, StoringAHeldKeyKeepsTheFirstTextureAndOnlyMakesItYoungest) {
    TileCache cache;
    auto first = texture();
    cache.storeTile(first, key(0));
    cache.storeTile(texture(), key(1));
    cache.storeTile(texture(64), key(0));

    EXPECT_EQ(cache.texture(key(0)), first);
    // Each full tile costs 256 x 256 x 4 = 262,144 bytes. Taking over the 64-pixel texture would
    // have lowered the sum.
    EXPECT_EQ(cache.currentMemoryUsage(), 2 * 262'144);
    EXPECT_EQ(cache.accessOrder(), (std::vector<TileKey>{key(1), key(0)}));
}

TEST(TileCache, FillingTheBudgetExactlyEvictsNothingGoingPastItEvictsTheOldest) {
    // 800 full tiles fill 200 MiB exactly; one texture shared by every key keeps the test small.
    TileCache cache;
    ASSERT_EQ(cache.maxMemoryUsage(), 209'715'200);
    auto shared = texture();
    // The shared texture is counted in full for every key that holds it.
    for (int i = 0; i < 799; ++i) cache.storeTile(shared, key(i));
    ASSERT_EQ(cache.currentMemoryUsage(), 209'715'200 - 262'144);
    cache.storeTile(shared, key(799));
    EXPECT_EQ(cache.currentMemoryUsage(), 209'715'200);
    EXPECT_TRUE(cache.containsTile(key(0)));

    cache.storeTile(shared, key(800));
    EXPECT_FALSE(cache.containsTile(key(0)));
    EXPECT_TRUE(cache.containsTile(key(1)));
    EXPECT_EQ(cache.currentMemoryUsage(), 209'715'200);

    // One byte more in use than room for a full tile: the oldest goes.
    TileCache small(2 * 262'144 - 1);
    small.storeTile(texture(), key(0));
    // Together the two need 524,288 bytes, one more than the budget.
    small.storeTile(texture(), key(1));
    EXPECT_FALSE(small.containsTile(key(0)));
    EXPECT_TRUE(small.containsTile(key(1)));
    EXPECT_EQ(small.currentMemoryUsage(), 262'144);
}

TEST(TileCache, ReadingMakesATileYoungestPresenceTestsDoNot) {
    TileCache cache(3 * 262'144);
    cache.storeTile(texture(), key(0));
    cache.storeTile(texture(), key(1));
    cache.storeTile(texture(), key(2));
    ASSERT_NE(cache.texture(key(0)), nullptr);   // 0 now outlives 1 and 2
    EXPECT_TRUE(cache.containsTile(key(1)));     // no use recorded

    cache.storeTile(texture(), key(3));
    EXPECT_FALSE(cache.containsTile(key(1)));
    EXPECT_TRUE(cache.containsTile(key(0)));
    EXPECT_EQ(cache.accessOrder(), (std::vector<TileKey>{key(2), key(0), key(3)}));

    // A key not held: nothing, and the order stays.
    EXPECT_EQ(cache.texture(key(9)), nullptr);
    EXPECT_EQ(cache.accessOrder(), (std::vector<TileKey>{key(2), key(0), key(3)}));
}

TEST(TileCache, KeysDifferByEveryField) {
    const TileKey base = key(1, 2, 3);
    // Each of these differs from the base in one field only: image, level, x or y.
    for (TileKey other : {TileKey{UUID::random(), 3, 1, 2}, key(1, 2, 4), key(2, 2, 3), key(1, 3, 3)}) {
        EXPECT_NE(other, base);
    }
    EXPECT_EQ(std::hash<TileKey>()(base), std::hash<TileKey>()(key(1, 2, 3)));
}

}  // namespace
}  // namespace vt
