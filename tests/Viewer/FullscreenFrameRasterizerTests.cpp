// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/FullscreenFrameRasterizer.h"
#include "Viewer/Fullscreen/MetalFullscreenRenderer.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// A 2 x 2 texture: red, green on top; blue, white below.
TextureRef quadrants() {
    auto texture = CPUTexture::make(2, 2, PixelFormat::rgba8);
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::copy(std::begin(texels), std::end(texels), texture->data());
    return texture;
}

TEST(FullscreenFrameRasterizer, FragmentSamplesBilinearlyWithEdgesClamped) {
    const TextureRef texture = quadrants();
    struct Case {
        float u, v;
        FullscreenColor expected;
    };
    const Case cases[] = {
        {0.25f, 0.25f, {1, 0, 0, 1}},          // the red texel's centre
        {0.0f, 0.0f, {1, 0, 0, 1}},            // clamped to the edge
        {0.75f, 0.75f, {1, 1, 1, 1}},          // white
        {0.5f, 0.25f, {0.5f, 0.5f, 0, 1}},     // halfway between red and green
        {0.5f, 0.5f, {0.5f, 0.5f, 0.5f, 1}},   // all four
    };
    for (const Case& c : cases) {
        const FullscreenColor got = fullscreenFragmentShader(*texture, c.u, c.v);
        EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.u << "," << c.v;
        EXPECT_FLOAT_EQ(got.g, c.expected.g) << c.u << "," << c.v;
        EXPECT_FLOAT_EQ(got.b, c.expected.b) << c.u << "," << c.v;
        EXPECT_FLOAT_EQ(got.a, c.expected.a) << c.u << "," << c.v;
    }
}

TEST(FullscreenFrameRasterizer, DrawsTheFittedImageUprightOverBlack) {
    MetalFullscreenRenderer renderer([](auto&&...) {});
    renderer.texture = quadrants();
    const platform::Size view{200, 100};  // the square image fits as 100 x 100 in the middle
    FullscreenDrawable drawable;
    drawable.resize(200, 100);
    drawFullscreenFrame(*renderer.frame(view), drawable);

    const auto bgra = [&](int x, int y) {
        const std::uint8_t* p = drawable.pixel(x, y);
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(bgra(10, 50), (std::array<int, 4>{0, 0, 0, 255}));     // black bars beside
    EXPECT_EQ(bgra(190, 50), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(bgra(55, 5), (std::array<int, 4>{0, 0, 255, 255}));    // red at the top left
    EXPECT_EQ(bgra(144, 5), (std::array<int, 4>{0, 255, 0, 255}));   // green at the top right
    EXPECT_EQ(bgra(55, 94), (std::array<int, 4>{255, 0, 0, 255}));   // blue at the bottom left

    // Every covered pixel is what the fragment function gives at its coordinate.
    for (int x = 50; x < 150; x += 7) {
        for (int y = 0; y < 100; y += 9) {
            const FullscreenColor c =
                fullscreenFragmentShader(*renderer.texture, (x + 0.5f - 50) / 100.0f, (y + 0.5f) / 100.0f);
            const std::uint8_t* p = drawable.pixel(x, y);
            EXPECT_EQ(p[2], std::lround(c.r * c.a * 255)) << x << "," << y;
            EXPECT_EQ(p[1], std::lround(c.g * c.a * 255)) << x << "," << y;
            EXPECT_EQ(p[0], std::lround(c.b * c.a * 255)) << x << "," << y;
        }
    }

    // At zoom 2 (200 x 200) panned 50 points up (y up), only the image's lower half is in view.
    renderer.zoom = 2;
    renderer.pan = {0, 50};
    drawFullscreenFrame(*renderer.frame(view), drawable);
    EXPECT_EQ(bgra(5, 95), (std::array<int, 4>{255, 0, 0, 255}));     // blue
    EXPECT_EQ(bgra(195, 95), (std::array<int, 4>{255, 255, 255, 255}));  // white
}

TEST(FullscreenFrameRasterizer, TranslucentTexelsAreBlendedOverBlackBySourceAlpha) {
    MetalFullscreenRenderer renderer([](auto&&...) {});
    auto texture = CPUTexture::make(1, 1, PixelFormat::rgba8);
    const std::uint8_t texel[4] = {200, 100, 50, 128};
    std::copy(std::begin(texel), std::end(texel), texture->data());
    renderer.texture = texture;
    FullscreenDrawable drawable;
    drawable.resize(4, 4);
    drawFullscreenFrame(*renderer.frame({4, 4}), drawable);
    const float a = 128 / 255.0f;
    const std::uint8_t* p = drawable.pixel(1, 1);
    EXPECT_EQ(p[2], std::lround(200 / 255.0f * a * 255));
    EXPECT_EQ(p[1], std::lround(100 / 255.0f * a * 255));
    EXPECT_EQ(p[0], std::lround(50 / 255.0f * a * 255));
    EXPECT_EQ(p[3], std::lround((a * a + (1 - a)) * 255));
}

}  // namespace
}  // namespace vt
