// SPDX-License-Identifier: GPL-3.0-or-later
// The one-read decode for a long edge against the two separate decodes it replaces: the
// same choice of size and the same pixels, for each kind of develop.
#include "RawBridgeImagePtr.h"
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vt {
namespace {

using ImagePtr = test::RawBridgeImagePtr;

// The rule as two decodes: half first, full only when the half is too small.
ImagePtr twoDecodes(const std::string& path, int longEdge) {
    ImagePtr half(rawbridge_decode(path.c_str(), 1));
    if (longEdge <= 1200 || (half && std::max(half->width, half->height) >= longEdge)) return half;
    ImagePtr full(rawbridge_decode(path.c_str(), 0));
    return full ? std::move(full) : std::move(half);
}

void expectSame(const RawBridgeImage* expected, const RawBridgeImage* actual, const std::string& what) {
    ASSERT_EQ(expected == nullptr, actual == nullptr) << what;
    if (!expected) return;
    ASSERT_EQ(expected->width, actual->width) << what;
    ASSERT_EQ(expected->height, actual->height) << what;
    EXPECT_EQ(expected->orientation, actual->orientation) << what;
    EXPECT_EQ(std::memcmp(expected->make, actual->make, sizeof expected->make), 0) << what;
    EXPECT_EQ(std::memcmp(expected->wb_multipliers, actual->wb_multipliers, sizeof expected->wb_multipliers), 0)
        << what;
    const size_t bytes = size_t(expected->width) * size_t(expected->height) * 3 * sizeof(float);
    EXPECT_EQ(std::memcmp(expected->pixels, actual->pixels, bytes), 0) << what;
}

TEST(DecodeForLongEdgeTest, ChoosesAndDecodesAsTheTwoDecodesDid) {
    test::TempDir dir;
    test::SyntheticDng bayer;
    bayer.sample = [](uint32_t x, uint32_t y, int colour) { return uint16_t(200 + x * 37 + y * 11 + colour * 300); };
    bayer.orientation = 6;
    test::SyntheticDng xtrans = bayer;
    xtrans.width = 96;
    xtrans.height = 60;
    xtrans.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                  1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    xtrans.cfaWidth = xtrans.cfaHeight = 6;
    test::SyntheticDng stretched = bayer;  // non-square pixels: the decoder's own develop, halved
    stretched.defaultScale = std::array<float, 2>{2, 1};

    struct Case {
        std::string path;
        std::vector<int> longEdges;
    };
    std::vector<Case> cases = {
        {(dir.path() / "bayer.dng").string(), {16, 1200, 1201, 5000}},
        {(dir.path() / "xtrans.dng").string(), {100, 4000}},
        {(dir.path() / "stretched.dng").string(), {100, 4000}},
        {(dir.path() / "missing.dng").string(), {100, 4000}},
    };
    bayer.write(cases[0].path);
    xtrans.write(cases[1].path);
    stretched.write(cases[2].path);
    // A 12 MP tiled lossless-JPEG DNG: its half size (about 2000 px) serves 1500 and 2000, not 2100.
    const auto sample1 = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (std::filesystem::exists(sample1)) cases.push_back({sample1.string(), {800, 1500, 2100}});

    for (const Case& c : cases) {
        for (int longEdge : c.longEdges) {
            const ImagePtr expected = twoDecodes(c.path, longEdge);
            const ImagePtr actual(rawbridge_decode_for_long_edge(c.path.c_str(), longEdge, 0));
            expectSame(expected.get(), actual.get(), c.path + " @" + std::to_string(longEdge));
        }
    }
}

}  // namespace
}  // namespace vt
