// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/OFXRenderHook.h"
#include "Develop/Export/RawDevelopRenderer.h"
#include "Platform/Image/ImageDestination.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>

namespace vt {
namespace {

void saveProfile(cmsHPROFILE profile, const std::filesystem::path& path) {
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
}

// Mean of the red, green and blue samples, 0..1, whatever the depth.
double meanLevel(const platform::Picture& p) {
    double sum = 0;
    const double scale = p.bitsPerComponent() == 8 ? 255.0 : 65535.0;
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                const int i = x * p.channels() + c;
                sum += p.bitsPerComponent() == 8 ? p.row(y)[i] : p.row16(y)[i];
            }
        }
    }
    return sum / scale / (3.0 * p.width() * p.height());
}

class RawDevelopRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SyntheticDng dng;
        dng.width = 128;
        dng.height = 96;
        dng.write(dngPath);
        request.url = dngPath;
        request.longEdge = 512;
    }
    platform::Picture render(const PBDevelopedThumbnailRequest& r) { return PBRawDevelopRenderer::newDevelopedThumbnail(r); }

    test::TempDir dir;
    std::filesystem::path dngPath = dir / "grey.dng";
    PBDevelopedThumbnailRequest request;
};

TEST_F(RawDevelopRendererTest, FollowsTheDevelopSettings) {
    const platform::Picture neutral = render(request);
    ASSERT_FALSE(neutral.isNull());
    EXPECT_EQ(neutral.width(), 64);  // half-size decode, never enlarged
    EXPECT_EQ(neutral.height(), 48);
    EXPECT_TRUE(neutral.colorSpace().isSRGB());

    auto brighter = request;
    brighter.adjustments = {1.0f};
    const double neutralLevel = meanLevel(neutral), brightLevel = meanLevel(render(brighter));
    EXPECT_GT(brightLevel, neutralLevel + 0.1) << neutralLevel << " vs " << brightLevel;

    // Out-of-range sliders are clamped, and only twelve are read.
    auto nine = request, five = request;
    nine.adjustments = {9.0f};
    five.adjustments = {5.0f};
    EXPECT_TRUE(render(nine).samePixels(render(five)));
    auto twelve = request, fourteen = request;
    twelve.adjustments = {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fourteen.adjustments = twelve.adjustments;
    fourteen.adjustments.insert(fourteen.adjustments.end(), {3.0f, 3.0f});
    EXPECT_TRUE(render(twelve).samePixels(render(fourteen)));
}

TEST_F(RawDevelopRendererTest, IgnoresSettingsThatChangeNothingOrCannotBeRead) {
    const platform::Picture neutral = render(request);
    ASSERT_FALSE(neutral.isNull());

    auto diagonal = request, threeNumbers = request, bent = request;
    diagonal.toneCurve = {0, 0, 1, 1};
    threeNumbers.toneCurve = {0, 0.5f, 1};
    bent.toneCurve = {0, 0.2f, 1, 1};
    EXPECT_TRUE(render(diagonal).samePixels(neutral));
    EXPECT_TRUE(render(threeNumbers).samePixels(neutral));
    EXPECT_FALSE(render(bent).samePixels(neutral));

    auto badLUT = request, shortProfile = request, unknownPlugin = request;
    test::writeFile(dir / "bad.cube", "LUT_3D_SIZE 2\n0 0 0\n");
    badLUT.lutPath = (dir / "bad.cube").string();
    test::writeFile(dir / "short.icc", std::string(100, 'x'));
    shortProfile.profileICCPath = (dir / "short.icc").string();
    unknownPlugin.ofxPlugin = "com.example.none";
    for (const auto* r : {&badLUT, &shortProfile, &unknownPlugin}) {
        EXPECT_TRUE(render(*r).samePixels(neutral));
    }
}

TEST_F(RawDevelopRendererTest, TakesThePixelsToBeInTheGivenRGBProfile) {
    // sRGB primaries with a linear curve: the developed sRGB-encoded grey read as linear light
    // comes out brighter in sRGB.
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    saveProfile(cmsCreateRGBProfile(&d65, &primaries, curves), dir / "linear.icc");
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    saveProfile(cmsCreateGrayProfile(&d65, gamma), dir / "gray.icc");
    cmsFreeToneCurve(linear);
    cmsFreeToneCurve(gamma);

    const platform::Picture neutral = render(request);
    auto linearProfile = request, grayProfile = request;
    linearProfile.profileICCPath = (dir / "linear.icc").string();
    grayProfile.profileICCPath = (dir / "gray.icc").string();
    EXPECT_GT(meanLevel(render(linearProfile)), meanLevel(neutral) + 0.1);
    EXPECT_TRUE(render(grayProfile).samePixels(neutral));  // not an RGB profile: ignored
}

TEST_F(RawDevelopRendererTest, RunsTheInstalledPluginAfterTheDevelop) {
    pbSetOFXRenderFunction([](const std::string& plugin, float* rgba, int w, int h, const ValueMap&) -> std::optional<std::string> {
        if (plugin != "com.example.black") return std::string("unknown");
        std::memset(rgba, 0, sizeof(float) * 4 * w * h);
        return std::nullopt;
    });
    auto r = request;
    r.ofxPlugin = "com.example.black";
    const platform::Picture black = render(r);
    pbSetOFXRenderFunction(nullptr);
    ASSERT_FALSE(black.isNull());
    EXPECT_EQ(meanLevel(black), 0.0);
    EXPECT_EQ(black.row(0)[3], 255);  // opaque again after the plug-in
}

TEST_F(RawDevelopRendererTest, DepthSwitchesAtALongEdgeOf1024) {
    for (const auto& [longEdge, bits] : {std::pair{1023, 8}, std::pair{1024, 16}}) {
        auto r = request;
        r.longEdge = longEdge;
        const platform::Picture p = render(r);
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.bitsPerComponent(), bits) << longEdge;
        EXPECT_NEAR(meanLevel(p), meanLevel(render(request)), 0.01);
    }
}

TEST_F(RawDevelopRendererTest, RefusesMissingInputs) {
    auto noPath = request, noEdge = request, missing = request;
    noPath.url.clear();
    noEdge.longEdge = 0;
    missing.url = dir / "missing.dng";
    EXPECT_TRUE(render(noPath).isNull());
    EXPECT_TRUE(render(noEdge).isNull());
    EXPECT_TRUE(render(missing).isNull());
}

TEST_F(RawDevelopRendererTest, OtherImagesAreDrawnUprightByTheirOwnOrientation) {
    // Stored 40 × 20, left half red, right half blue, tagged "rotate 90° clockwise".
    auto buffer = platform::PictureBuffer::allocate(40, 20, platform::PixelFormat::rgb8());
    ASSERT_TRUE(buffer);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 3;
            p[0] = x < 20 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 20 ? 0 : 255;
        }
    }
    const platform::Picture stored = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    platform::EncodeOptions options;
    options.quality = 1.0;
    options.orientation = 6;
    const auto path = dir / "rotated.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(stored, path, platform::ImageFormat::jpeg, options));

    auto r = request;
    r.url = path;
    const platform::Picture p = render(r);
    ASSERT_FALSE(p.isNull());
    ASSERT_EQ(p.width(), 20);
    ASSERT_EQ(p.height(), 40);
    // Upright, the stored left edge (red) is on top.
    EXPECT_GT(p.row(2)[10 * 4 + 0], 200);
    EXPECT_LT(p.row(2)[10 * 4 + 2], 60);
    EXPECT_GT(p.row(37)[10 * 4 + 2], 200);
}

}  // namespace
}  // namespace vt
