// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/RawFilter/PlatformRawFilter.h"
#include "Platform/RawFilter/WhiteBalanceTemperature.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace vt::platform {
namespace {

// Checks the white balance arithmetic by itself, the refusal of files that are not raw, and the
// develop of a real DNG. The develop is judged by the mean colour of its rendered half-float
// pixels, not by exact values: a plain render at half size is the reference, and the renders with
// other exposure, temperature and scale are compared with it. That test is skipped when its
// fixture is not there.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
    // With exponent 0 there is no implied leading bit, so the value is m × 2^-24, and zero stays
    // zero.
    if (e == 0) return std::ldexp(static_cast<float>(m), -24);
    // The implied leading bit is added as 0x400. For 0x3C00, e is 15 and m is 0, which gives 1024
    // × 2^-10 = 1.
    return std::ldexp(static_cast<float>(m | 0x400), static_cast<int>(e) - 25);
}

struct Mean {
    double r = 0, g = 0, b = 0;
    bool alphaOne = true;
};

// Renders into rows without padding, four 16-bit channels or 8 bytes a pixel, and averages each
// colour over the whole picture.
Mean meanOf(const RawFilterOutput& out) {
    std::vector<std::uint16_t> px(static_cast<std::size_t>(out.width()) * out.height() * 4);
    out.render(px.data(), static_cast<std::size_t>(out.width()) * 8);
    Mean m;
    const std::size_t n = px.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        m.r += halfToFloat(px[4 * i]);
        m.g += halfToFloat(px[4 * i + 1]);
        m.b += halfToFloat(px[4 * i + 2]);
        // 0x3C00 is exactly 1.0 as a half float. One pixel with another alpha makes the result
        // false for good.
        m.alphaOne = m.alphaOne && px[4 * i + 3] == 0x3C00;
    }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
}

TEST(WhiteBalanceTemperature, TemperatureAndTintRoundTripThroughChromaticity) {
    const TemperatureTint cases[] = {{2500, 0}, {3200, 10}, {5000, -20}, {6500, 0}, {9000, 35}, {12000, -60}};
    for (const auto& c : cases) {
        const auto xy = xyFromTemperatureTint(c);
        const auto back = temperatureTintFromXY(xy[0], xy[1]);
        // The tolerance grows with the temperature, 0.2 percent or 13 K at 6500, while that for
        // tint is fixed.
        EXPECT_NEAR(back.temperature, c.temperature, c.temperature * 0.002) << c.temperature;
        EXPECT_NEAR(back.tint, c.tint, 0.5) << c.temperature;
    }
    // D65 lies a little on the green side of the locus: a small magenta-negative tint.
    const auto d65 = temperatureTintFromXY(0.3127, 0.3290);
    EXPECT_NEAR(d65.temperature, 6504, 30);
    EXPECT_LT(d65.tint, 0);
}

TEST(WhiteBalanceTemperature, CameraMultipliersFollowTheWhitePoint) {
    CameraWhiteBalance camera;
    camera.daylight = {2.0f, 1.0f, 1.5f};
    camera.asShot = {2.0f, 1.0f, 1.5f};
    // The identity makes the camera's channels those of sRGB. With equal daylight and as-shot
    // gains, the light must then be the sRGB white, D65.
    camera.srgbFromCamera = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Shot under daylight: the sRGB white point.
    const auto asShot = camera.asShotTemperature();
    EXPECT_NEAR(asShot.temperature, 6504, 30);
    // Its own white point gives its own multipliers back.
    const auto same = camera.multipliersFor(asShot);
    ASSERT_TRUE(same);
    EXPECT_NEAR((*same)[0], 2.0f, 0.01f);
    EXPECT_NEAR((*same)[2], 1.5f, 0.01f);
    // A warmer light is neutralised with less red and more blue gain.
    const auto tungsten = camera.multipliersFor({3000, 0});
    ASSERT_TRUE(tungsten);
    EXPECT_LT((*tungsten)[0], 2.0f);
    EXPECT_GT((*tungsten)[2], 1.5f);
    // A camera matrix that cannot be inverted gives none.
    camera.srgbFromCamera = {};
    // The matrix is all zeros here, so its determinant is zero and there is no inverse to work
    // with.
    EXPECT_FALSE(camera.multipliersFor({5000, 0}));
}

TEST(PlatformRawFilter, RefusesWhatIsNoRawFile) {
    const test::TempDir dir;
    const auto text = dir / "note.dng";
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before it is read. The name ends in .dng, so the refusal has to come from the content.
    std::ofstream(text) << "not a camera file";
    EXPECT_FALSE(PlatformRawFilter::filterWithImageURL(""));
    EXPECT_FALSE(PlatformRawFilter::filterWithImageURL(dir / "missing.dng"));
    EXPECT_FALSE(PlatformRawFilter::filterWithImageURL(text));
    EXPECT_TRUE(PlatformRawFilter::embeddedJPEG(text).empty());
}

TEST(PlatformRawFilter, DevelopsARealDNGWithItsParameters) {
    const auto dng = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    if (!std::filesystem::exists(dng)) GTEST_SKIP() << "fixture missing";
    auto filter = PlatformRawFilter::filterWithImageURL(dng);
    ASSERT_TRUE(filter);
    EXPECT_EQ(PlatformRawFilter::supportedDecoderVersions(), (std::vector<std::string>{"8 (PPG)", "9 (AHD)"}));
    EXPECT_EQ(filter->decoderVersion(), "9 (AHD)");
    EXPECT_GT(filter->neutralTemperature(), 2000);
    EXPECT_LT(filter->neutralTemperature(), 15000);
    const ValueMap props = filter->properties();
    ASSERT_TRUE(props.count(imageproperty::kTIFFDictionary));
    EXPECT_FALSE(props.at(imageproperty::kTIFFDictionary)[imageproperty::kTIFFMake].stringOr("").empty());

    filter->setScaleFactor(0.5f);
    const auto base = filter->outputImage();
    ASSERT_TRUE(base);
    // Half of the 4294 × 2852 active area.
    EXPECT_EQ(base->width(), 2147);
    EXPECT_EQ(base->height(), 1426);
    const Mean plain = meanOf(*base);
    EXPECT_TRUE(plain.alphaOne);
    EXPECT_GT(plain.g, 0.005);
    EXPECT_LT(plain.g, 1.0);

    // One stop more: about twice as bright where nothing clips.
    filter->setExposure(1.0f);
    const Mean brighter = meanOf(*filter->outputImage());
    // One stop doubles the light, so the ideal ratio is 2. The lower limit leaves room for clipped
    // pixels, which cannot get brighter.
    EXPECT_GT(brighter.g / plain.g, 1.5);
    EXPECT_LT(brighter.g / plain.g, 2.2);
    // Back to the reference exposure, so that the next render differs from the plain one in
    // temperature alone.
    filter->setExposure(0.0f);

    // A lower temperature cools the picture down.
    filter->setNeutralTemperature(filter->neutralTemperature() * 0.6f);
    const Mean cooler = meanOf(*filter->outputImage());
    // The ratio of blue to red cancels overall brightness. Taking the light to be warmer than it
    // was must raise it by more than a tenth.
    EXPECT_GT(cooler.b / cooler.r, plain.b / plain.r * 1.1);

    // Other scales are resampled from the half-size decode.
    auto small = PlatformRawFilter::filterWithImageURL(dng);
    small->setScaleFactor(0.25f);
    small->setLuminanceNoiseReductionAmount(1.0f);
    const auto quarter = small->outputImage();
    ASSERT_TRUE(quarter);
    // 4294 × 0.25 is 1073.5, which is rounded up; the height, 2852 × 0.25, is exactly 713.
    EXPECT_EQ(quarter->width(), 1074);
    EXPECT_EQ(quarter->height(), 713);
    // Neither the resampling nor the full noise reduction may shift the mean brightness by more
    // than 5 percent.
    EXPECT_NEAR(meanOf(*quarter).g, plain.g, plain.g * 0.05);

    // The file's own preview JPEG.
    const auto jpeg = PlatformRawFilter::embeddedJPEG(dng);
    ASSERT_GT(jpeg.size(), 1000u);
    // FF D8 is the marker that begins a JPEG stream.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
}

}  // namespace
}  // namespace vt::platform
