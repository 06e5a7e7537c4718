// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Scope/PBScopeBackend.h"
#include "SkiaRaw/Scope/PBVectorscope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vt {
namespace {

std::vector<std::uint8_t> flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

// Rows are packed without padding, four bytes to a cell. The range is not checked, so col and row
// must stay below kVectorscopeSide and img must hold a full image.
const std::uint8_t* cell(const std::vector<std::uint8_t>& img, int col, int row) {
    return img.data() + (std::size_t(row) * kVectorscopeSide + col) * 4;
}

// The cell with the most density.
std::pair<int, int> densest(const std::vector<std::uint8_t>& img) {
    // Starting at -1 lets even an all-zero image give an answer, cell (0, 0). The strict
    // comparison keeps the first cell in row order when several share the peak.
    int best = -1, bc = 0, br = 0;
    for (int r = 0; r < kVectorscopeSide; ++r)
        for (int c = 0; c < kVectorscopeSide; ++c)
            if (cell(img, c, r)[3] > best) best = cell(img, c, r)[3], bc = c, br = r;
    return {bc, br};
}

TEST(Vectorscope, NeutralPixelsGatherWhiteAtTheCentre) {
    // Black, mid grey and white carry no chroma, so brightness must change neither the place nor
    // the colour.
    for (std::uint8_t level : {std::uint8_t(0), std::uint8_t(128), std::uint8_t(255)}) {
        SCOPED_TRACE(int(level));
        const auto px = flat(16, 8, level, level, level);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(pbBuildVectorscopeImage(px.data(), 16, 8, 16 * 4, out));
        ASSERT_EQ(out.size(), kVectorscopeBytes);
        // The centre falls between cells, so the four cells around it share the neutral density
        // evenly and all reach the peak.
        for (int c : {127, 128})
            for (int r : {127, 128}) {
                const std::uint8_t* p = cell(out, c, r);
                EXPECT_EQ(p[3], 255);
                EXPECT_EQ(p[0], 255);
                EXPECT_EQ(p[1], 255);
                EXPECT_EQ(p[2], 255);
            }
        // Two blur passes reach only a few cells from the centre.
        for (int r = 0; r < kVectorscopeSide; ++r)
            for (int c = 0; c < kVectorscopeSide; ++c)
                if (std::abs(c - 127.5) > 4 || std::abs(r - 127.5) > 4) {
                    // Columns and rows 124 to 131 are exempt: 124 lies 3.5 from the centre, 123
                    // already 4.5.
                    ASSERT_EQ(cell(out, c, r)[3], 0) << c << "," << r;
                }
    }
}

TEST(Vectorscope, PureRedIsPulledOntoTheUnitCircleAtItsAngle) {
    const auto px = flat(4, 4, 255, 0, 0);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(pbBuildVectorscopeImage(px.data(), 4, 4, 4 * 4, out));
    const auto [c, r] = densest(out);
    const double u = (c - 127.5) / 127.5, v = (127.5 - r) / 127.5;
    // Unclamped red is u ≈ −0.229, v = 1.0, length ≈ 1.026: outside the circle, so it is
    // scaled onto it, keeping its angle.
    EXPECT_NEAR(std::hypot(u, v), 1.0, 0.01);
    // Divided by 1.026 the point is about (-0.223, 0.975), near column 99, row 3. A cell is 1 /
    // 127.5 ≈ 0.008 wide, so 0.01 leaves room for rounding to a cell and little more.
    EXPECT_NEAR(std::atan2(v, u), std::atan2(1.0, -0.22914), 0.01);
    EXPECT_GT(std::hypot(u, v), 1 / 1.2) << "outside the graticule circle";
    const std::uint8_t* p = cell(out, c, r);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 255);
    // Nothing lands at the centre.
    EXPECT_EQ(cell(out, 128, 128)[3], 0);
}

TEST(Vectorscope, DensityIsLogScaledAndRowsHonourTheStride) {
    // 3 grey pixels and 1 red one in rows padded to 4 pixels: the padding (blue) is skipped.
    std::vector<std::uint8_t> px(2 * 16, 0);
    // A row takes 16 bytes, of which the first 2 * 4 = 8 belong to the image passed below.
    auto set = [&](int x, int y, int r, int g, int b) {
        std::uint8_t* p = px.data() + y * 16 + x * 4;
        p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = 255;
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) set(x, y, 0, 0, 255);
    set(0, 0, 90, 90, 90);
    set(1, 0, 90, 90, 90);
    set(0, 1, 90, 90, 90);
    set(1, 1, 255, 0, 0);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(pbBuildVectorscopeImage(px.data(), 2, 2, 16, out));
    const auto [c, r] = densest(out);
    EXPECT_NEAR(c, 127.5, 1);
    EXPECT_NEAR(r, 127.5, 1);
    // Blue would sit to the right on the rim; its padding pixels were never read.
    for (int col = 200; col < 256; ++col)
        for (int row = 100; row < 156; ++row) ASSERT_EQ(cell(out, col, row)[3], 0);
    EXPECT_EQ(cell(out, c, r)[3], 255);
    // Red peaks near column 99, row 3, inside this window. One red pixel against three grey ones
    // must show, yet stay below the centre's 255.
    std::uint8_t rimAlpha = 0;
    for (int row = 0; row < 12; ++row)
        for (int col = 90; col < 110; ++col) rimAlpha = std::max(rimAlpha, cell(out, col, row)[3]);
    EXPECT_GT(rimAlpha, 0);
    EXPECT_LT(rimAlpha, 255);
}

TEST(Vectorscope, RejectsInconsistentInputWithAZeroImage) {
    const auto px = flat(4, 4, 10, 200, 30);
    // Each case breaks one condition and keeps the others valid. The last stride is one byte short
    // of a row of 4 * 4 = 16.
    struct Case {
        const std::uint8_t* pixels;
        int w, h;
        std::size_t stride;
    } cases[] = {{nullptr, 4, 4, 16}, {px.data(), 0, 4, 16}, {px.data(), 4, 0, 16}, {px.data(), 4, 4, 15}};
    for (const Case& k : cases) {
        // Old contents of the wrong size show that a refusal replaces the buffer.
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_FALSE(pbBuildVectorscopeImage(k.pixels, k.w, k.h, k.stride, out));
        ASSERT_EQ(out.size(), kVectorscopeBytes);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }));
    }
    // Here a null first argument leaves the output empty, unlike a refused build, which fills it
    // with zeros at full size.
    std::vector<std::uint8_t> out{1};
    EXPECT_FALSE(pbDevelopVectorscope(nullptr, PBAdjustValues{}, false, out));
    EXPECT_TRUE(out.empty());
}

TEST(Vectorscope, BackendNames) {
    EXPECT_EQ(PBScopeBackendFromString("off"), PBScopeBackend::none);
    EXPECT_EQ(PBScopeBackendFromString("wgpu"), PBScopeBackend::wgpu);
    EXPECT_EQ(PBScopeBackendFromString("nanovg"), PBScopeBackend::nanoVG);
    EXPECT_EQ(PBScopeBackendFromString(""), PBScopeBackend::nanoVG);
    // Matching is case-sensitive: the capital letter makes this an unmatched name, which gives
    // nanoVG.
    EXPECT_EQ(PBScopeBackendFromString("Off"), PBScopeBackend::nanoVG);
}

}  // namespace
}  // namespace vt
