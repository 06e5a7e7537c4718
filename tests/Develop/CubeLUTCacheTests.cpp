// SPDX-License-Identifier: GPL-3.0-or-later
#include "CubeLUTTestSupport.h"

#include "Develop/LUT/CubeLUTCache.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace vt {
namespace {

using test::atlasNode;

constexpr std::int64_t kSecond = 1'700'000'000;

// A 2³ table whose every node is `v`; the text length does not depend on v's digits.
std::string flatCube(float v) {
    return test::cubeText(2, [v](int, int, int) { return std::array<float, 3>{v, v, v}; });
}

// Rewrites the file in place (same inode) and sets its modification time to the nanosecond.
void rewrite(const std::filesystem::path& path, const std::string& text, std::int64_t seconds, long nanoseconds) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

float firstNode(const Result<CubeLUT>& lut) { return atlasNode(*lut->atlas, lut->size, 0, 0, 0)[0]; }

TEST(CubeLUTCache, AnUnchangedFileIsNotReadAgain) {
    test::TempDir dir;
    const auto path = dir / "look.cube";
    CubeLUTCache cache;
    rewrite(path, flatCube(0.25f), kSecond, 100);
    const auto first = cache.load(path);
    ASSERT_TRUE(first);

    // Different bytes behind the very same stamp: only a re-read could see them.
    rewrite(path, flatCube(0.75f), kSecond, 100);
    const auto second = cache.load(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->atlas, first->atlas);
    EXPECT_EQ(firstNode(second), 0.25f);
}

TEST(CubeLUTCache, ARewriteWithinTheSameSecondIsParsedAgain) {
    test::TempDir dir;
    const auto path = dir / "look.cube";
    CubeLUTCache cache;

    // Same nanosecond time, different size.
    rewrite(path, flatCube(0.25f), kSecond, 500);
    ASSERT_EQ(firstNode(cache.load(path)), 0.25f);
    rewrite(path, "# longer now\n" + flatCube(0.5f), kSecond, 500);
    EXPECT_EQ(firstNode(cache.load(path)), 0.5f);

    // Same size, a later time within the same second.
    rewrite(path, "# longer now\n" + flatCube(0.75f), kSecond, 900);
    EXPECT_EQ(firstNode(cache.load(path)), 0.75f);

    // Replaced by rename with size and time equal: a new file all the same.
    const auto replacement = dir / "next.cube";
    rewrite(replacement, "# longer now\n" + flatCube(0.125f), kSecond, 900);
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(firstNode(cache.load(path)), 0.125f);
}

TEST(CubeLUTCache, FailuresAreKeptUntilTheFileChanges) {
    test::TempDir dir;
    const auto path = dir / "look.cube";
    CubeLUTCache cache;

    const auto missing = cache.load(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, static_cast<int>(CubeLUTError::unreadable));

    // A broken row of the same length as a good one.
    std::string broken = flatCube(0.5f);
    const std::string good = broken;
    broken.replace(broken.find("0.5 0.5 0.5"), 11, "0.5 0.5 x.y");
    rewrite(path, broken, kSecond, 0);
    const auto failed = cache.load(path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, static_cast<int>(CubeLUTError::wrongRowCount));

    rewrite(path, good, kSecond, 0);
    const auto stillFailed = cache.load(path);
    ASSERT_FALSE(stillFailed);
    EXPECT_EQ(stillFailed.error().message, failed.error().message);

    rewrite(path, good, kSecond, 1);
    const auto loaded = cache.load(path);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->size, 2);
}

TEST(CubeLUTCache, SharedLoadReportsTheSize) {
    test::TempDir dir;
    test::writeFile(dir / "ok.cube", flatCube(0.5f));
    test::writeFile(dir / "bad.cube", "LUT_3D_SIZE 2\n0 0 0\n");
    int size = -1;
    const TextureRef atlas = PBLoadCubeLUT(dir / "ok.cube", &size);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(PBLoadCubeLUT(dir / "ok.cube", nullptr), atlas);
    EXPECT_FALSE(PBLoadCubeLUT(dir / "bad.cube", &size));
    EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace vt
