// SPDX-License-Identifier: GPL-3.0-or-later
// The runners end to end: RAW decode sized for a long edge, conversion to half floats, the
// orientation provider, the CPU develop against the reference path, and the GPU stand-in.
#include "Develop/Core/DevelopReference.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/DevelopRuntimeEffect.h"
#include "Develop/Runners/OrientationProvider.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "DevelopTestSupport.h"
#include "SyntheticDng.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

namespace vt {
namespace {

using RawPtr = std::unique_ptr<RawBridgeImage, decltype(&rawbridge_free_image)>;
// The pointer owns the decoded image, so a test that stops early at a failed ASSERT still frees
// it. A failed decode comes back as an empty pointer, for which unique_ptr never calls the
// deleter.
RawPtr decodeFor(const std::filesystem::path& path, int longEdge) {
    return RawPtr(pbDecodeRawForLongEdge(path.string(), longEdge), &rawbridge_free_image);
}

// Expected pixels: the same input and prepared values through the reference transcription
// of the effect, bound by hand (mask from the image when preserving highlights).
std::vector<std::uint16_t> referenceDevelop(const TextureRef& image, const PBAdjustValues& values,
                                            bool preserveHighlights) {
    // Preparation runs here, so callers pass the values as the user set them, not ones already
    // prepared.
    const PBAdjustValues prepared = pbPrepareDevelopValues(image, values, preserveHighlights);
    test::DevelopOptions options;
    // Without a mask the options keep a null texture, and makeShader passes the uniforms whatever
    // PBSetDevelopMaskChild reports for it.
    if (preserveHighlights) options.highlights().withMask(pbHighlightBaseMask(image));
    const auto shader = test::makeShader(image, prepared, options);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(image->width()) * image->height() * 4);
    // The stride is in bytes: four channels of two bytes make 8 per pixel, while the buffer above
    // is counted in halves, 4 per pixel.
    const DevelopTarget target{out.data(), image->width(), image->height(), static_cast<std::size_t>(image->width()) * 8};
    developReferenceRows(*shader, target, 0, image->height());
    return out;
}

// Halves that differ by at most `ulps` units in the last place, everywhere.
void expectSameDevelop(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b, int ulps) {
    // Sizes must match before the loop, which indexes b by a's length. A failed ASSERT leaves only
    // this helper; the calling test carries on.
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    // Bit patterns are subtracted as integers. Neighbouring halves of one sign have neighbouring
    // patterns, even across a power of two: 0x3BFF (just under 1) and 0x3C00 (1.0) differ by 1.
    // Across the sign this breaks down, as 0 and −0 lie 32768 apart. Alpha is compared as well.
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, ulps);
}

TEST(DevelopRunnersTest, RawRecordBecomesHalfFloatsInBands) {
    const int w = 3, h = 130;  // three bands, the last short
    std::vector<float> pixels(static_cast<std::size_t>(w) * h * 3);
    // The pattern repeats every 7 values and pixels hold 3, so each channel meets all seven
    // levels, and a channel or pixel mix-up shows.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 7) * 0.75f - 0.5f;  // −0.5 .. 4
    RawBridgeImage raw{};
    raw.width = w;
    raw.height = h;
    raw.channels = 3;
    // The record only borrows the vector's memory. It must not reach rawbridge_free_image, and the
    // vector has to outlive the conversion.
    raw.pixels = pixels.data();
    const TextureRef image = pbRawImageToSkImage(&raw);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->format(), PixelFormat::rgba16f);
    const std::uint16_t* out = image->pixels<std::uint16_t>();
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
        // The source steps by 3 floats per pixel and the output by 4 halves, with the fourth
        // filled as opaque alpha.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[p * 4 + c], pbFloatToHalf(pixels[p * 3 + c]));
        ASSERT_EQ(halfToFloat(out[p * 4 + 3]), 1.0f);
    }
    EXPECT_EQ(halfToFloat(out[0]), 0.0f);  // −0.5 floors at 0
    // Pixel 4, channel 1 is source value 4·3 + 1 = 13; 13 % 7 = 6, and 6·0.75 − 0.5 = 4. These two
    // fixed numbers hold the result down independently of pbFloatToHalf, which supplies the
    // expected values in the loop.
    EXPECT_EQ(halfToFloat(out[4 * 4 + 1]), 4.0f);  // above white kept

    EXPECT_EQ(pbRawImageToSkImage(nullptr), nullptr);
    // The pixel pointer is still valid here, so the zero width alone must cause the refusal.
    raw.width = 0;
    EXPECT_EQ(pbRawImageToSkImage(&raw), nullptr);
}

TEST(DevelopRunnersTest, DecodeForLongEdgeGoesFullSizeOnlyWhenHalfIsTooSmall) {
    test::TempDir dir;
    const auto path = dir / "flat.dng";
    test::SyntheticDng dng;
    dng.width = 128;
    dng.height = 96;
    dng.write(path);
    EXPECT_EQ(decodeFor(path, 1200)->width, 64);  // half size even though smaller than asked
    EXPECT_EQ(decodeFor(path, 50)->width, 64);
    // A request of 4000 gets the full 128 pixels where 1200 settled for 64, so the choice is not a
    // plain comparison of the half size with the request. The end-to-end test below relies on 2000
    // also giving full size.
    EXPECT_EQ(decodeFor(path, 4000)->width, 128);
    EXPECT_EQ(decodeFor(dir / "missing.dng", 4000), nullptr);
}

TEST(DevelopRunnersTest, OrientationProviderAnswersOneUnlessItKnowsBetter) {
    const std::string path = "/photos/a.nef";
    // The provider is shared by the whole process. It is cleared here and again at the end, so
    // neither an earlier test's provider nor this one's affects another test.
    pbSetOrientationProvider(nullptr);
    EXPECT_EQ(pbOrientationForPath(&path), 1);
    // Answers from the EXIF range 1 to 8 pass through; 0, 9 and −3 fall outside it and become 1,
    // the upright orientation.
    for (const auto& [answer, expected] : {std::pair{6, 6}, std::pair{8, 8}, std::pair{0, 1}, std::pair{9, 1}, std::pair{-3, 1}}) {
        // The answer is copied into the lambda because the provider stays installed after the
        // iteration that made it.
        pbSetOrientationProvider([answer = answer](const std::string& p) { return p == "/photos/a.nef" ? answer : 1; });
        EXPECT_EQ(pbOrientationForPath(&path), expected);
        EXPECT_EQ(pbOrientationForPath(nullptr), 1);
    }
    pbSetOrientationProvider(nullptr);
}

TEST(DevelopRunnersTest, SharedEffectVersionAndRefusals) {
    EXPECT_EQ(pbDevelopRuntimeEffect(), pbDevelopRuntimeEffect());
    EXPECT_STREQ(pbDevelopCoreVersion(), "libvelmark portable core — VT-MAC-019");
    EXPECT_EQ(pbMakeDevelopShader(nullptr, PBAdjustValues{}, false, 1, 1), nullptr);
    // Buffer and sizes start with stale content, so the checks below prove that a refused develop
    // resets them instead of leaving them alone.
    PBDevelopBuffer buffer(12, 7);
    int w = 5, h = 5;
    EXPECT_FALSE(pbDevelopToHalfPixelsCPU(nullptr, PBAdjustValues{}, false, buffer, w, h));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// The only test that touches the process's GPU state.
TEST(DevelopRunnersTest, GpuDevelopLogsOnceThenStaysOnTheCpu) {
    const TextureRef image = test::makeTexture(8, 8, PixelFormat::rgba16f, [](int, int) { return std::array<float, 4>{0.2f, 0.2f, 0.2f, 1}; });
    // Three calls must each fail and reset their outputs, yet add a single log line between them.
    for (int i = 0; i < 3; ++i) {
        PBDevelopBuffer buffer(10, 1);
        int w = 1, h = 1;
        EXPECT_FALSE(pbDevelopToHalfPixelsGPU(image, PBAdjustValues{}, true, buffer, w, h));
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ(w, 0);
    }
    const std::string log = test::readFile(FileLogger::shared().logFileURL());
    const std::string line = "[PBDevelopGPU] no GPU device in this build — develop stays on the CPU";
    const auto first = log.find(line);
    // This has to be an ASSERT: with npos, first + 1 would wrap to 0 and the second search would
    // start from the beginning again.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

TEST(DevelopRunnersTest, SyntheticDngDevelopsEndToEnd) {
    test::TempDir dir;
    const auto path = dir / "grey.dng";
    test::SyntheticDng dng;  // every channel 1000 of 4000, camera RGB = linear sRGB
    dng.width = 160;
    dng.height = 120;
    dng.write(path);
    const RawPtr raw = decodeFor(path, 2000);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->width, 160);
    TextureRef image = pbRawImageToSkImage(raw.get());
    // A 4:3 frame turned upright, straightened and cropped before the develop.
    image = pbApplyExifOrientation(image, 6);
    image = pbStraightenImage(image, 2.0f);
    image = pbCropImageNormalized(image, 0.1f, 0.1f, 0.9f, 0.9f);
    // Orientation 6 swaps 160×120 to 120×160, and the crop keeps 0.8 of each side: 96×128. The
    // straightening therefore has to leave the frame size as it was.
    ASSERT_EQ(image->width(), 96);
    ASSERT_EQ(image->height(), 128);

    PBAdjustValues values;
    values.values[0] = 1.0f;  // one stop: 0.25 linear becomes 0.5
    PBDevelopBuffer buffer;
    int w = 0, h = 0;
    ASSERT_TRUE(pbDevelopToHalfPixelsCPU(image, values, true, buffer, w, h));
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 128);
    ASSERT_EQ(buffer.size(), std::size_t{96} * 128 * 4);
    // 0.5 lies below the shoulder's start at 0.85, so only the sRGB encode applies, giving about
    // 0.735.
    const double expected = test::sdrEncode(0.5);
    // First pixel, centre (row 64, column 48) and last pixel. The corners would show any empty
    // border left by the rotation.
    for (const std::size_t p : {std::size_t{0}, std::size_t{96 * 64 + 48}, std::size_t{96 * 128 - 1}}) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(halfToFloat(buffer[p * 4 + c]), expected, 0.01);
        EXPECT_EQ(halfToFloat(buffer[p * 4 + 3]), 1.0f);
    }
    // The loose tolerance above checks the absolute level at three places; this one holds every
    // pixel to the reference within one half-float step.
    expectSameDevelop(buffer, referenceDevelop(image, values, true), 1);
}

TEST(DevelopRunnersTest, RealNikonDngDevelopsLikeTheReferencePath) {
    const auto path = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    const RawPtr raw = decodeFor(path, 600);
    ASSERT_TRUE(raw);
    EXPECT_NEAR(std::max(raw->width, raw->height), 4310 / 2, 16);  // half size, default crop
    // Half size is still about 2155 pixels long, so the decode alone does not reach 600 and the
    // downscale does the rest.
    TextureRef image = pbDownscaleToLongEdge(pbRawImageToSkImage(raw.get()), 600);
    image = pbStraightenImage(image, -1.5f);
    ASSERT_EQ(std::max(image->width(), image->height()), 600);

    PBAdjustValues values;
    values.values = {-1.0f, 25, -10, 20, 30, -20, 15, 10, -40, 10, -15, 0};
    values.preserveColors = true;
    values.printSimulation = true;  // bounds and Desat white anchor measured first
    PBDevelopBuffer buffer;
    int w = 0, h = 0;
    ASSERT_TRUE(pbDevelopToHalfPixelsCPU(image, values, true, buffer, w, h));
    EXPECT_EQ(w, image->width());
    EXPECT_EQ(h, image->height());
    // Repeats the preparation only to show that the measurements took effect on this image.
    // Otherwise both paths could agree while using unmeasured defaults.
    const PBAdjustValues prepared = pbPrepareDevelopValues(image, values, true);
    EXPECT_GT(prepared.printL1, prepared.printL0);
    EXPECT_LT(prepared.desatWhiteMax, 1.0f);
    expectSameDevelop(buffer, referenceDevelop(image, values, true), 1);
}

}  // namespace
}  // namespace vt
