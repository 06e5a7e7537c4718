// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopSliders.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Export/RawDevelopRenderer.h"
#include "Develop/Runners/DevelopRunner.h"
#include "SkiaRaw/Decode/PlatformRawDecode.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vt {
namespace {

// A flat orange-ish patch under strong sensor noise (two summed uniforms per sample).
test::SyntheticDng noisyDng(std::uint32_t width, std::uint32_t height) {
    // The noise is a hash of position and colour and not a random generator, so each run writes
    // the same file and the limits below are met or missed alike every time.
    test::SyntheticDng dng;
    dng.width = width;
    dng.height = height;
    dng.thumbnailSize = 0;
    dng.previewSize = 0;
    dng.sample = [](std::uint32_t x, std::uint32_t y, int colour) {
        static constexpr int base[3] = {1800, 1300, 700};
        // The unsigned products wrap around, which is well defined and wanted here: it spreads
        // neighbouring positions over all 32 bits.
        std::uint32_t h = x * 73856093u ^ y * 19349663u ^ std::uint32_t(colour) * 83492791u;
        h = (h ^ (h >> 13)) * 0x5bd1e995u;
        // Two separate groups of ten bits give a and b, each from −512 to 511. Their sum over 16
        // lies between −64 and 63, so red runs from 1736 to 1863 and the clamp to 0..4000 does not
        // touch these base values.
        const int a = int(h & 0x3FF) - 512, b = int((h >> 10) & 0x3FF) - 512;
        return std::uint16_t(std::clamp(base[colour] + (a + b) / 16, 0, 4000));
    };
    return dng;
}

struct Stats {
    double mean[3] = {0, 0, 0};
    double deviation[3] = {0, 0, 0};
};

// Mean and standard deviation of each channel over the central half of an RGBA half image.
Stats centreStats(const TextureRef& image) {
    Stats s;
    // The pixels are read as four half floats each with no padding between rows, so the image has
    // to be rgba16f. Each side needs at least 2 pixels, or no pixel is visited and n stays 0.
    const int w = image->width(), h = image->height();
    const std::uint16_t* p = image->pixels<std::uint16_t>();
    double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    int n = 0;
    // Leaving out a quarter at each side keeps border effects out of the figures. For 384 × 256
    // that leaves 192 · 128 = 24576 pixels. n goes up with x and so counts pixels, not channel
    // values.
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x, ++n)
            for (int c = 0; c < 3; ++c) {
                const double v = halfToFloat(p[(std::size_t(y) * w + x) * 4 + c]);
                sum[c] += v;
                squares[c] += v * v;
            }
    for (int c = 0; c < 3; ++c) {
        s.mean[c] = sum[c] / n;
        // The variance is the mean of the squares less the square of the mean. On a nearly flat
        // channel rounding can make that slightly negative, and the square root would then be NaN.
        s.deviation[c] = std::sqrt(std::max(0.0, squares[c] / n - s.mean[c] * s.mean[c]));
    }
    return s;
}

// The same statistics of a 16-bit RGBA picture, taken as 0..1 values.
Stats centreStats(const platform::Picture& picture) {
    // The picture is copied into an rgba16f texture so that the function above does the sums for
    // both kinds of image. The loop reads four samples per pixel, so the picture has to have at
    // least four 16-bit channels.
    auto image = CPUTexture::make(picture.width(), picture.height(), PixelFormat::rgba16f);
    std::uint16_t* out = image->pixels<std::uint16_t>();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(y) * picture.width() + x) * 4 + c] =
                    floatToHalfNearestEven(picture.row16(y)[x * picture.channels() + c] / 65535.0f);
    return centreStats(image);
}

TEST(PlatformEngineDenoise, TheSwitchReducesNoiseInTheEditorAndInRendersAlike) {
    test::TempDir dir;
    const auto path = dir / "noisy.dng";
    noisyDng(384, 256).write(path);

    // The editor's decode (the bridge view's denoise road and the Apple-engine view).
    const DecodedRaster plain = pbDecodeRawWithCoreImage(path.string(), 1.0, false, false);
    const DecodedRaster denoised = pbDecodeRawWithCoreImage(path.string(), 1.0, false, true);
    ASSERT_TRUE(plain.image && denoised.image);
    const Stats before = centreStats(plain.image), after = centreStats(denoised.image);
    for (int c = 0; c < 3; ++c) {
        // Less deviation alone would also come from a darker picture. The mean has to stay within
        // 5 % as well, so the drop of at least 30 % must come from the noise itself.
        EXPECT_LT(after.deviation[c], 0.7 * before.deviation[c]) << "channel " << c;
        EXPECT_NEAR(after.mean[c], before.mean[c], 0.05 * before.mean[c]) << "channel " << c;
    }
    // The patch is coloured: red well above blue.
    EXPECT_GT(after.mean[0], 1.5 * after.mean[2]);

    // Thumbnails and exports: the developed render with the photo's denoise switch.
    PBDevelopedThumbnailRequest request;
    request.url = path;
    request.longEdge = 1024;  // 16-bit output; never enlarged
    // One request serves both renders with only the switch changed, so other settings cannot
    // explain a difference between them.
    request.denoise = true;
    const platform::Picture rendered = PBRawDevelopRenderer::newDevelopedThumbnail(request);
    request.denoise = false;
    const platform::Picture renderedPlain = PBRawDevelopRenderer::newDevelopedThumbnail(request);
    ASSERT_FALSE(rendered.isNull() || renderedPlain.isNull());
    ASSERT_EQ(rendered.bitsPerComponent(), 16);
    const Stats renderedBefore = centreStats(renderedPlain), renderedAfter = centreStats(rendered);
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(renderedAfter.deviation[c], 0.7 * renderedBefore.deviation[c]) << "channel " << c;

    // And it is the editor's denoised picture, developed the same way.
    PBAdjustValues neutral;
    // The values are filled from the slider table, so neutral means each slider's own default,
    // which need not be 0.
    const auto& table = pbDevelopSliderTable();
    for (int i = 0; i < kDevelopSliderCount; ++i) neutral.values[i] = table[i].defaultValue;
    PBDevelopBuffer developed;
    int w = 0, h = 0;
    // The expected picture is developed from the editor's denoised raster, so this ties the render
    // to that very decode and not merely to a similar amount of noise.
    ASSERT_TRUE(pbDevelopToHalfPixelsCPU(denoised.image, neutral, false, developed, w, h));
    ASSERT_EQ(rendered.width(), w);
    ASSERT_EQ(rendered.height(), h);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Half floats can lie outside 0..1 but 16-bit samples cannot, so the value is
                // clamped before it is scaled. Adding 0.5 and taking the floor rounds to the
                // nearest level: 0.5 becomes 32768.
                const float v = std::clamp(halfToFloat(developed[(std::size_t(y) * w + x) * 4 + c]), 0.0f, 1.0f);
                const int expected = int(std::floor(v * 65535.0f + 0.5f));
                // The two buffers step differently: the developed one has four values per pixel,
                // while the picture's step is its own channel count.
                worst = std::max(worst, std::abs(expected - int(rendered.row16(y)[x * rendered.channels() + c])));
            }
    // One level out of 65535 allows for a different rounding on the two ways, while a different
    // decode or slider value would show far more.
    EXPECT_LE(worst, 1);
}

TEST(PlatformEngineDenoise, ThePlatformEngineTurnsThePictureUprightLikeTheBridge) {
    // Red on the sensor's left, blue on its right; the camera was held turned (EXIF 6).
    test::TempDir dir;
    const auto path = dir / "turned.dng";
    test::SyntheticDng dng;
    dng.width = 96;
    dng.height = 64;
    dng.orientation = 6;
    dng.sample = [](std::uint32_t x, std::uint32_t, int colour) {
        // Red is high on the left half, blue on the right, and green stays low everywhere. The
        // halves differ only in colour, so a turn the wrong way swaps red and blue and cannot pass
        // unnoticed.
        const bool left = x < 48;
        return std::uint16_t(colour == (left ? 0 : 2) ? 3000 : 200);
    };
    dng.write(path);
    const DecodedRaster platformDecode = pbDecodeRawWithCoreImage(path.string(), 1.0, false, false);
    const DecodedRaster bridgeDecode = RawDecodeBackend::standard()->decodeRaw(path.string(), false);
    // Both decodes go through the same checks, so the two engines are held to one orientation. The
    // sides are exchanged, 96 × 64 becoming 64 × 96.
    for (const DecodedRaster* decode : {&platformDecode, &bridgeDecode}) {
        ASSERT_TRUE(decode->image);
        const int w = decode->image->width(), h = decode->image->height();
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 96);
        // Turned a quarter clockwise, the sensor's left edge is at the top.
        const std::uint16_t* p = decode->image->pixels<std::uint16_t>();
        const auto at = [&](int x, int y, int c) { return halfToFloat(p[(std::size_t(y) * w + x) * 4 + c]); };
        // The colours now meet at row 48. Rows 12 and 84 are far from that edge, so blending there
        // does not reach them.
        EXPECT_GT(at(w / 2, h / 8, 0), 3 * at(w / 2, h / 8, 2));
        EXPECT_GT(at(w / 2, 7 * h / 8, 2), 3 * at(w / 2, 7 * h / 8, 0));
    }
}

}  // namespace
}  // namespace vt
