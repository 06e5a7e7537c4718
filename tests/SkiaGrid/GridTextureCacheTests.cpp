// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridTextureCache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vt {
namespace {

// A square texture of the side given, without levels: side × side × 4 bytes.
GridTextureRef texture(int side) { return GridTexture::single(CPUTexture::make(side, side, PixelFormat::rgba8)); }

std::string pathOf(int i) { return "/p/" + std::to_string(i) + ".jpg"; }

// Every installed texture has a side of size / 64, so multiplying the found width by 64 gives back
// the size that was drawn. With 256 and 1024 installed and 512 wanted, the lookup draws 256,
// because a smaller size goes before a larger one. With 1024 and 2048 installed and 256 wanted,
// nothing lies below, so 1024 is drawn.
TEST(GridTextureCache, FallbackPrefersTheLargestSizeBelowThenTheSmallestAbove) {
    struct Case {
        std::set<int> installed;
        int desired;
        int drawn;  // 0: nothing
    };
    const Case cases[] = {
        {{256, 512}, 512, 512},  {{256, 1024}, 512, 256},  {{256, 1024}, 2048, 1024}, {{1024, 2048}, 256, 1024},
        {{256, 512, 2048}, 1024, 512}, {{2048}, 512, 2048}, {{}, 512, 0},
    };
    for (const auto& c : cases) {
        // A fresh cache for each case, since a lookup that asks leaves its key pending and would
        // change the next case's answer.
        GridTextureCache cache(std::int64_t(1) << 30);
        std::uint64_t delivery = 0;
        // Each texture's side tells its pixel size apart.
        for (const int size : c.installed) cache.install({"/p/a.jpg", size}, texture(size / 64), ++delivery);
        const auto found = cache.lookup("/p/a.jpg", c.desired, true);
        EXPECT_EQ(found.image ? found.image->width() * 64 : 0, c.drawn) << c.desired;
        EXPECT_EQ(found.requestNeeded, c.installed.count(c.desired) == 0) << "only a missing exact size is asked";
        EXPECT_EQ(found.image ? found.stamp != GridTextureCache::kNoStamp : found.stamp == GridTextureCache::kNoStamp,
                  true);
    }
}

// The third argument of lookup says whether a request may go out now. A held lookup must not mark
// the key pending, or the permitted one after it would return false and the thumbnail would never
// be asked for.
TEST(GridTextureCache, AKeyIsAskedOnceAndAFailedKeyNeverAgain) {
    GridTextureCache cache(std::int64_t(1) << 30);
    EXPECT_FALSE(cache.lookup("/p/a.jpg", 512, false).requestNeeded) << "no request while requests are held";
    EXPECT_TRUE(cache.lookup("/p/a.jpg", 512, true).requestNeeded);
    EXPECT_FALSE(cache.lookup("/p/a.jpg", 512, true).requestNeeded) << "already pending";
    cache.install({"/p/a.jpg", 256}, texture(4), 1);
    // A null texture still ends the request: the key stops being pending, but a failed entry takes
    // its place and keeps later lookups from asking again. That entry has no image to draw, so the
    // lookup falls back to the 256 size.
    EXPECT_FALSE(cache.install({"/p/a.jpg", 512}, nullptr, 2)) << "the host had nothing";
    EXPECT_FALSE(cache.isPending({"/p/a.jpg", 512}));
    const auto found = cache.lookup("/p/a.jpg", 512, true);
    EXPECT_FALSE(found.requestNeeded);
    ASSERT_TRUE(found.image) << "the smaller size stands in";
    EXPECT_EQ(found.image->width(), 4);
    EXPECT_TRUE(cache.entry({"/p/a.jpg", 512})->failed);
}

// The limit here is the entry count, as one-pixel textures of 4 bytes come nowhere near the byte
// budget. 3000 entries are still allowed; the 3001st cuts the cache to 2400, so 601 must go. Item
// 0 was just looked up, which makes items 1 to 601 the least recently used and 602 the first
// survivor.
TEST(GridTextureCache, ManyEntriesAreCutBackToTheMostRecentlyUsed) {
    GridTextureCache cache(std::int64_t(1) << 30);
    for (int i = 0; i < 3000; ++i) cache.install({pathOf(i), 256}, texture(1), std::uint64_t(i) + 1);
    EXPECT_EQ(cache.size(), 3000u);
    cache.lookup(pathOf(0), 256, false);  // drawn again: now among the most recent
    cache.install({pathOf(3000), 256}, texture(1), 3001);
    EXPECT_EQ(cache.size(), 2400u);
    EXPECT_TRUE(cache.entry({pathOf(0), 256}));
    EXPECT_FALSE(cache.entry({pathOf(1), 256}));
    EXPECT_FALSE(cache.entry({pathOf(601), 256}));
    EXPECT_TRUE(cache.entry({pathOf(602), 256}));
    EXPECT_TRUE(cache.entry({pathOf(3000), 256}));
}

// The eleventh texture takes the cache over its budget of ten, and trimming goes on down to eight,
// so three leave. From least to most recently used the order is 3 to 9, then 0, 1, 2 and the new
// 10, which makes 3, 4 and 5 the ones to go.
TEST(GridTextureCache, BytesAreCappedButNeverWhatTheLastFrameDrew) {
    const std::int64_t oneTexture = 32 * 32 * 4;
    GridTextureCache cache(10 * oneTexture);
    for (int i = 0; i < 10; ++i) cache.install({pathOf(i), 256}, texture(32), std::uint64_t(i) + 1);
    EXPECT_EQ(cache.bytes(), 10 * oneTexture) << "at the budget, not above it";

    cache.beginFrame();
    for (int i = 0; i < 3; ++i) cache.lookup(pathOf(i), 256, false);  // on screen
    cache.install({pathOf(10), 256}, texture(32), 11);
    // Down to 80 % of the budget: the three least recently used that are not on screen go.
    EXPECT_EQ(cache.bytes(), 8 * oneTexture);
    for (int i : {0, 1, 2, 6, 7, 8, 9, 10}) EXPECT_TRUE(cache.entry({pathOf(i), 256})) << i;
    for (int i : {3, 4, 5}) EXPECT_FALSE(cache.entry({pathOf(i), 256})) << i;
}

TEST(GridTextureCache, OnScreenTexturesStayOverBudgetUntilTheyLeaveTheScreen) {
    // A budget of one byte puts any texture over the limit, so only the protection of the current
    // frame can keep an entry.
    GridTextureCache cache(1);
    cache.beginFrame();
    for (int i = 0; i < 3; ++i) cache.install({pathOf(i), 256}, texture(8), std::uint64_t(i) + 1);
    EXPECT_EQ(cache.size(), 3u) << "installed after the frame began: to be drawn next";
    // The new frame ends the protection of the three earlier installs. Item 1 regains it by being
    // looked up and item 3 by being installed, so the install of item 3 can evict only 0 and 2.
    cache.beginFrame();
    cache.lookup(pathOf(1), 256, false);
    cache.install({pathOf(3), 256}, texture(8), 4);
    EXPECT_FALSE(cache.entry({pathOf(0), 256}));
    EXPECT_TRUE(cache.entry({pathOf(1), 256}));
    EXPECT_FALSE(cache.entry({pathOf(2), 256}));
    EXPECT_TRUE(cache.entry({pathOf(3), 256}));
}

// Invalidation has to clear three places for a path: installed entries, pending requests and
// queued uploads. Each path gets one of each, in sizes 256, 512 and 1024. The second path begins
// with the first one followed by "#", so matching by prefix would wrongly clear it too.
TEST(GridTextureCache, InvalidationMatchesThePathExactly) {
    GridTextureCache cache(std::int64_t(1) << 30);
    const std::string plain = "/p/x.jpg";
    const std::string hashed = "/p/x.jpg#y.jpg";  // a real file name with "#" in it
    for (const auto& path : {plain, hashed}) {
        cache.install({path, 256}, texture(2), 1);
        EXPECT_TRUE(cache.lookup(path, 512, true).requestNeeded);
        cache.uploads().push({{path, 1024}, texture(2), 2});
    }
    cache.invalidate(plain);
    EXPECT_FALSE(cache.entry({plain, 256}));
    EXPECT_FALSE(cache.isPending({plain, 512}));
    EXPECT_TRUE(cache.entry({hashed, 256}));
    EXPECT_TRUE(cache.isPending({hashed, 512}));
    ASSERT_EQ(cache.uploads().size(), 1u);
    EXPECT_EQ(cache.uploads().popOldest().key.path, hashed);
    EXPECT_TRUE(cache.lookup(plain, 256, true).requestNeeded) << "asked again after the invalidation";
}

// Turns are kept as a value from 0 to 3: -1 becomes 3, 5 becomes 1 and -6 becomes 2. A sum of 0
// leaves no pending rotation at all, rather than a stored zero.
TEST(GridTextureCache, PendingRotationsAddUpModuloFour) {
    struct Case {
        std::vector<std::int64_t> turns;
        std::int64_t pending;
    };
    const Case cases[] = {
        {{1}, 1}, {{-1}, 3}, {{1, 1, -1, -1}, 0}, {{-1, -1, -1}, 1}, {{2, 2}, 0}, {{5}, 1}, {{4}, 0}, {{1, 2}, 3},
        {{-6}, 2},
    };
    for (const auto& c : cases) {
        GridTextureCache cache(std::int64_t(1) << 30);
        cache.install({"/p/a.jpg", 256}, texture(2), 1);
        // The stamp is taken before the turns are noted, because turns count only for a thumbnail
        // installed before them.
        const std::uint64_t stamp = cache.entry({"/p/a.jpg", 256})->stamp;
        for (const auto t : c.turns) cache.noteRotation("/p/a.jpg", t);
        EXPECT_EQ(cache.pendingTurns("/p/a.jpg", stamp), c.pending) << ::testing::PrintToString(c.turns);
        EXPECT_EQ(cache.pendingRotation("/p/a.jpg").has_value(), c.pending != 0);
    }
}

TEST(GridTextureCache, ARotatedFileShowsItsOldThumbnailTurnedUntilTheNewOneArrives) {
    GridTextureCache cache(std::int64_t(1) << 30);
    const std::string path = "/p/a.jpg";
    cache.install({path, 256}, texture(2), 1);
    cache.install({path, 512}, texture(4), 2);
    cache.noteRotation(path, 1);
    for (const int size : {256, 512})
        EXPECT_EQ(cache.pendingTurns(path, cache.entry({path, size})->stamp), 1) << size;

    // With a rotation pending, invalidation marks the entries stale instead of removing them, so
    // the cell has something to draw until the new thumbnail arrives.
    cache.invalidate(path);
    ASSERT_TRUE(cache.entry({path, 256}));
    EXPECT_TRUE(cache.entry({path, 256})->stale) << "kept on screen, turned";
    EXPECT_TRUE(cache.lookup(path, 256, true).requestNeeded) << "a stale entry is asked again";

    // The new entry's stamp is later than the rotation, so no turn is added to pixels that already
    // show it. Once the stale 512 entry is gone too, nothing needs the rotation and it is
    // forgotten.
    cache.install({path, 256}, texture(3), 3);
    EXPECT_EQ(cache.pendingTurns(path, cache.entry({path, 256})->stamp), 0) << "the new thumbnail shows the turn";
    EXPECT_FALSE(cache.entry({path, 512})) << "the other stale size goes with it";
    EXPECT_FALSE(cache.pendingRotation(path)) << "no thumbnail of the file predates the rotation";
}

}  // namespace
}  // namespace vt
