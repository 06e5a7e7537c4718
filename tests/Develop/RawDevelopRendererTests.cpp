// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/OFXRenderHook.h"
#include "Develop/Export/RawDevelopRenderer.h"
#include "Platform/Image/ImageDestination.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace vt {
namespace {

// Renders DNG and JPEG files through PBRawDevelopRenderer::newDevelopedThumbnail and judges the
// pictures by mean level, by equal pixels or by a hash. The fixture writes a 128 × 96 synthetic
// DNG and holds a request pointing at it; its tests copy that request, change a setting or two and
// compare the result with the unchanged render. Two tests at the end work without the fixture and
// pin full-size output to known values. saveProfile closes the profile after writing it, so a
// caller must not use the handle again.
void saveProfile(cmsHPROFILE profile, const std::filesystem::path& path) {
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
}

// Mean of the red, green and blue samples, 0..1, whatever the depth.
double meanLevel(const platform::Picture& p) {
    double sum = 0;
    // Dividing by the full range puts both depths on one scale: 51 of 255 and 13107 of 65535 both
    // give 0.2.
    const double scale = p.bitsPerComponent() == 8 ? 255.0 : 65535.0;
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                // The step is the channel count, so a fourth sample (alpha) is passed over and
                // does not enter the mean.
                const int i = x * p.channels() + c;
                sum += p.bitsPerComponent() == 8 ? p.row(y)[i] : p.row16(y)[i];
            }
        }
    }
    // A picture of zero size would give 0/0, which is NaN, and the greater-than checks on it then
    // fail instead of passing by accident.
    return sum / scale / (3.0 * p.width() * p.height());
}

// FNV-1a over the red, green and blue samples of a 16-bit picture, row by row.
std::uint64_t pixelHash(const platform::Picture& p) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                // Reads 16-bit rows without checking the depth, so the request must yield a 16-bit
                // picture. Alpha is left out: a change in alpha alone does not alter the hash.
                const std::uint16_t v = p.row16(y)[x * p.channels() + c];
                // Low byte first by shifting, not by looking at memory, so the expected hashes do
                // not depend on the byte order of the machine.
                for (const std::uint8_t byte : {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)}) {
                    // Unsigned arithmetic wraps modulo 2^64, which the hash relies on.
                    hash = (hash ^ byte) * 1099511628211ull;
                }
            }
        }
    }
    return hash;
}

// Sliders, preserve highlights and a tone curve far from the identity, at full size.
PBDevelopedThumbnailRequest fullSizeRequest(const std::filesystem::path& path) {
    PBDevelopedThumbnailRequest r;
    r.url = path;
    // Twelve slider values; the first slot is the one FollowsTheDevelopSettings raises to brighten
    // the picture.
    r.adjustments = {0.4f, 10.0f, -5.0f, 20.0f, -15.0f, 10.0f, 0, 0, 0, 0, 0, 0};
    r.preserveHighlights = true;
    // Flat x, y pairs: (0, 0.02), (0.25, 0.2), (0.75, 0.8), (1, 1). Black is lifted, the quarter
    // tone lowered and the three-quarter tone raised.
    r.toneCurve = {0.0f, 0.02f, 0.25f, 0.2f, 0.75f, 0.8f, 1.0f, 1.0f};
    // 1048576 is far above the size of the images used here, so nothing is scaled down. It is also
    // above 1024, which gives the 16-bit output that pixelHash needs.
    r.longEdge = 1 << 20;
    return r;
}

class RawDevelopRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SyntheticDng dng;
        dng.width = 128;
        dng.height = 96;
        dng.write(dngPath);
        request.url = dngPath;
        // Larger than the 64-pixel result, so the limit does not shrink it, and below 1024, so the
        // tests that use this request as it stands get 8-bit pictures.
        request.longEdge = 512;
    }
    // A failed render comes back as a null picture, so tests check isNull before they read rows.
    platform::Picture render(const PBDevelopedThumbnailRequest& r) { return PBRawDevelopRenderer::newDevelopedThumbnail(r); }

    // Must stay above dngPath, whose initialiser uses it: members are initialised in the order of
    // their declaration.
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
    // One value stands for a short list: the sliders that are not given stay neutral.
    brighter.adjustments = {1.0f};
    const double neutralLevel = meanLevel(neutral), brightLevel = meanLevel(render(brighter));
    EXPECT_GT(brightLevel, neutralLevel + 0.1) << neutralLevel << " vs " << brightLevel;

    // Out-of-range sliders are clamped, and only twelve are read.
    auto nine = request, five = request;
    // Equal pictures for 9 and 5 mean that both were cut to one limit, which is therefore at most
    // 5.
    nine.adjustments = {9.0f};
    five.adjustments = {5.0f};
    EXPECT_TRUE(render(nine).samePixels(render(five)));
    auto twelve = request, fourteen = request;
    twelve.adjustments = {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fourteen.adjustments = twelve.adjustments;
    // Were these two extra values read, 3.0 would be a strong setting and the pictures would
    // differ.
    fourteen.adjustments.insert(fourteen.adjustments.end(), {3.0f, 3.0f});
    EXPECT_TRUE(render(twelve).samePixels(render(fourteen)));
}

TEST_F(RawDevelopRendererTest, IgnoresSettingsThatChangeNothingOrCannotBeRead) {
    const platform::Picture neutral = render(request);
    ASSERT_FALSE(neutral.isNull());

    // The points (0, 0) and (1, 1) are the identity, and three numbers do not form x, y pairs. The
    // bent curve starts at (0, 0.2) and must change the picture; without it the first two checks
    // would also pass if tone curves were ignored altogether.
    auto diagonal = request, threeNumbers = request, bent = request;
    diagonal.toneCurve = {0, 0, 1, 1};
    threeNumbers.toneCurve = {0, 0.5f, 1};
    bent.toneCurve = {0, 0.2f, 1, 1};
    EXPECT_TRUE(render(diagonal).samePixels(neutral));
    EXPECT_TRUE(render(threeNumbers).samePixels(neutral));
    EXPECT_FALSE(render(bent).samePixels(neutral));

    auto badLUT = request, shortProfile = request, unknownPlugin = request;
    // A size of 2 calls for 2 × 2 × 2 = 8 rows, and the file holds one.
    test::writeFile(dir / "bad.cube", "LUT_3D_SIZE 2\n0 0 0\n");
    badLUT.lutPath = (dir / "bad.cube").string();
    // 100 bytes are fewer than the 128 bytes of an ICC header.
    test::writeFile(dir / "short.icc", std::string(100, 'x'));
    shortProfile.profileICCPath = (dir / "short.icc").string();
    unknownPlugin.ofxPlugin = "com.example.none";
    // An unusable extra is dropped and the develop still delivers its picture, instead of the
    // whole render coming back null.
    for (const auto* r : {&badLUT, &shortProfile, &unknownPlugin}) {
        EXPECT_TRUE(render(*r).samePixels(neutral));
    }
}

TEST_F(RawDevelopRendererTest, TakesThePixelsToBeInTheGivenRGBProfile) {
    // sRGB primaries with a linear curve: the developed sRGB-encoded grey read as linear light
    // comes out brighter in sRGB.
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    // Each entry is x, y and Y in the CIE xyY system.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // The same curve serves the three channels, so it is freed once below, not three times.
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
    // For example, an sRGB-encoded 0.5 read as linear light encodes to about 0.74 in sRGB, well
    // past the margin of 0.1.
    EXPECT_GT(meanLevel(render(linearProfile)), meanLevel(neutral) + 0.1);
    EXPECT_TRUE(render(grayProfile).samePixels(neutral));  // not an RGB profile: ignored
}

TEST_F(RawDevelopRendererTest, RunsTheInstalledPluginAfterTheDevelop) {
    // The hook works in place on four floats per pixel. It returns nullopt for success and a
    // message for failure.
    pbSetOFXRenderFunction([](const std::string& plugin, float* rgba, int w, int h, const ValueMap&) -> std::optional<std::string> {
        if (plugin != "com.example.black") return std::string("unknown");
        // Clears alpha along with the colours, which is what makes the opacity check below
        // meaningful.
        std::memset(rgba, 0, sizeof(float) * 4 * w * h);
        return std::nullopt;
    });
    auto r = request;
    r.ofxPlugin = "com.example.black";
    const platform::Picture black = render(r);
    // The hook is global state. It is removed before the first assertion, since a failing ASSERT
    // leaves the test at once and would hand the hook on to later tests.
    pbSetOFXRenderFunction(nullptr);
    ASSERT_FALSE(black.isNull());
    EXPECT_EQ(meanLevel(black), 0.0);
    EXPECT_EQ(black.row(0)[3], 255);  // opaque again after the plug-in
}

TEST_F(RawDevelopRendererTest, DepthSwitchesAtALongEdgeOf1024) {
    // The DNG is just 128 pixels wide, so the depth follows the long edge asked for and not the
    // size of the picture that comes out.
    for (const auto& [longEdge, bits] : {std::pair{1023, 8}, std::pair{1024, 16}}) {
        auto r = request;
        r.longEdge = longEdge;
        const platform::Picture p = render(r);
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.bitsPerComponent(), bits) << longEdge;
        // The reference is the 512 render. Since meanLevel scales by depth, 8 and 16 bits can be
        // compared directly.
        EXPECT_NEAR(meanLevel(p), meanLevel(render(request)), 0.01);
    }
}

TEST_F(RawDevelopRendererTest, RefusesMissingInputs) {
    // An empty path, a long edge of 0 and a file that does not exist are tried one at a time, the
    // rest of the request being valid, so a null picture can be put down to that one input.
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
    // freeze consumes the buffer, which must not be touched after this.
    const platform::Picture stored = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    platform::EncodeOptions options;
    // Highest quality keeps the JPEG error small; the limits of 200 and 60 below absorb what is
    // left.
    options.quality = 1.0;
    options.orientation = 6;
    const auto path = dir / "rotated.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(stored, path, platform::ImageFormat::jpeg, options));

    auto r = request;
    r.url = path;
    const platform::Picture p = render(r);
    ASSERT_FALSE(p.isNull());
    // Turning by 90° swaps the sides, 40 × 20 becoming 20 × 40.
    ASSERT_EQ(p.width(), 20);
    ASSERT_EQ(p.height(), 40);
    // Upright, the stored left edge (red) is on top.
    EXPECT_GT(p.row(2)[10 * 4 + 0], 200);
    // Rows 2 and 37 lie two rows inside the top and bottom edges, far from the colour boundary at
    // row 20 where JPEG blurs. Column 10 is multiplied by 4 because the result has four channels.
    EXPECT_LT(p.row(2)[10 * 4 + 2], 60);
    EXPECT_GT(p.row(37)[10 * 4 + 2], 200);
}

// The expected values were taken from the develop as it stood before the full-size decode
// went straight into the half image in bands and the develop wrote over its own input.
TEST(RawDevelopRendererFullSizeTest, RealCameraDngDevelopsToKnownPixels) {
    const auto path = test::fixturesDir() / "hdrmerge-0.5+git20200117/sample1.dng";
    const platform::Picture p = PBRawDevelopRenderer::newDevelopedThumbnail(fullSizeRequest(path));
    ASSERT_FALSE(p.isNull());
    // Fatal on purpose: the probes and pixelHash read the rows as 16-bit samples.
    ASSERT_EQ(p.bitsPerComponent(), 16);
    EXPECT_EQ(p.width(), 4294);
    EXPECT_EQ(p.height(), 2852);
    struct Probe {
        int x, y;
        std::array<std::uint16_t, 3> rgb;
    };
    // When the hash differs it tells nothing more; these single pixels show where and by how much
    // the develop moved. A 65535 is a channel clipped at white.
    const Probe probes[] = {{2100, 100, {48543, 62847, 65535}}, {3333, 100, {48127, 46495, 41119}},
                            {0, 1400, {31184, 23296, 21072}},     {777, 1400, {53055, 45663, 41599}},
                            {2100, 2000, {14040, 14104, 14008}},  {0, 2800, {8936, 11928, 14392}},
                            {2100, 2800, {22016, 14344, 17920}},  {4200, 2800, {41567, 45791, 42943}}};
    for (const Probe& probe : probes) {
        const std::uint16_t* px = p.row16(probe.y) + probe.x * p.channels();
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ((std::array<std::uint16_t, 3>{px[0], px[1], px[2]}), probe.rgb) << probe.x << "," << probe.y;
    }
    EXPECT_EQ(pixelHash(p), 16639398216325304343ull);
}

// A colour gradient with highlights past white and a default crop, developed at full size
// in each orientation the file can carry.
TEST(RawDevelopRendererFullSizeTest, ColourDngDevelopsToKnownPixelsInEveryOrientation) {
    test::TempDir dir;
    test::SyntheticDng dng;
    dng.width = 150;
    dng.height = 110;
    // The sample function below goes up to 6000, so values above 4000 are the highlights past
    // white.
    dng.whiteLevel = 4000;
    // The neutral is what a grey object reads, so white balance multiplies red by 2 and blue by
    // about 1.43 relative to green.
    dng.asShotNeutral = {0.5f, 1.0f, 0.7f};
    // Origin, then size: 136 × 98 starting at (6, 4), inside the 150 × 110 sensor.
    dng.defaultCrop = std::array<float, 4>{6, 4, 136, 98};
    dng.sample = [](std::uint32_t x, std::uint32_t y, int colour) {
        // Red rises with x and reaches white at x = 100 (40 × 100 = 4000), green with y at about
        // 89, blue along the diagonal. The last blue, 30 × (149 + 109) = 7740, is cut to 6000. The
        // 2500 added in the top left corner makes a bright patch that breaks the symmetry.
        const std::uint32_t level = colour == 0 ? 40 * x : colour == 1 ? 45 * y : 30 * (x + y);
        return std::uint16_t(std::min<std::uint32_t>(level + (x < 20 && y < 10 ? 2500 : 0), 6000));
    };
    const std::pair<int, std::uint64_t> expected[] = {
        {1, 1610324590384109954ull},  {2, 7433799880342152982ull},  {3, 13756641258760907510ull},
        {4, 14433730945331237738ull}, {5, 7002271000540825810ull},  {6, 14605425717549324386ull},
        {7, 14900238067004145462ull}, {8, 13987228584127194542ull}};
    for (const auto& [orientation, hash] : expected) {
        // The sensor data stay the same from round to round. The hashes still differ because
        // pixelHash depends on the order of the pixels.
        dng.orientation = std::uint16_t(orientation);
        const auto path = dir / ("colour" + std::to_string(orientation) + ".dng");
        dng.write(path);
        const platform::Picture p = PBRawDevelopRenderer::newDevelopedThumbnail(fullSizeRequest(path));
        ASSERT_FALSE(p.isNull()) << orientation;
        // Orientations 5 to 8 swap the sides, so the crop's height of 98 becomes the width.
        EXPECT_EQ(p.width(), orientation >= 5 ? 98 : 136) << orientation;
        EXPECT_EQ(pixelHash(p), hash) << orientation;
    }
}

}  // namespace
}  // namespace vt
