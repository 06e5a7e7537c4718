// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/BlueNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vt {
namespace {

constexpr int kCells = 64 * 64;

std::vector<int> ranks() {
    const float* t = pbBlueNoiseTable();
    std::vector<int> r(kCells);
    for (int k = 0; k < kCells; ++k) r[k] = static_cast<int>(t[k] * kCells - 0.5f);
    return r;
}

TEST(BlueNoise, TableIsAPermutationOfCentredRanks) {
    const float* t = pbBlueNoiseTable();
    std::vector<int> r = ranks();
    for (int k = 0; k < kCells; ++k) EXPECT_EQ(t[k], (r[k] + 0.5f) / kCells);
    std::sort(r.begin(), r.end());
    for (int k = 0; k < kCells; ++k) ASSERT_EQ(r[k], k);
}

TEST(BlueNoise, TableIsTheSameInEveryBuild) {
    // FNV-1a over the 4096 float bit patterns: the dither of every exported file depends on it.
    const float* t = pbBlueNoiseTable();
    std::uint64_t hash = 1469598103934665603ull;
    for (int k = 0; k < kCells; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, &t[k], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 7701318359550951151ull);
}

TEST(BlueNoise, EveryThresholdLevelIsSpreadOut) {
    // Blue noise: the first n ranks never clump. Within any 8×8 window (wrapping) the count
    // of cells below a threshold stays near its share, unlike white noise.
    const std::vector<int> r = ranks();
    for (int threshold : {256, 1024, 2048, 3072}) {
        const double share = threshold / double(kCells) * 64;
        double worst = 0;
        for (int y0 = 0; y0 < 64; ++y0) {
            for (int x0 = 0; x0 < 64; ++x0) {
                int count = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) count += r[((y0 + y) & 63) * 64 + ((x0 + x) & 63)] < threshold;
                worst = std::max(worst, std::fabs(count - share));
            }
        }
        EXPECT_LT(worst, 6.0) << threshold;
    }
}

TEST(BlueNoise, OffsetsWrapEvery64PixelsAndShiftByTheGoldenRatioPerChannel) {
    const float* t = pbBlueNoiseTable();
    EXPECT_EQ(pbBlueNoiseOffset(64, 130, 0), pbBlueNoiseOffset(0, 2, 0));
    EXPECT_EQ(pbBlueNoiseOffset(0, 2, 0), t[2 * 64]);
    EXPECT_EQ(pbBlueNoiseOffset(-1, -64, 0), t[63]);
    for (int c = 0; c < 3; ++c) {
        const float v = t[5 * 64 + 7] + c * 0.618034f;
        EXPECT_EQ(pbBlueNoiseOffset(7, 5, c), v - std::floor(v));
    }
}

}  // namespace
}  // namespace vt
