// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DitheredOutput.h"
#include "SkiaRaw/Model/OutputProfileColorSpace.h"
#include "SkiaRaw/Model/PBRawEditState.h"
#include "SkiaRaw/Render/PreviewGeometry.h"
#include "SkiaRaw/Render/RawPreviewDeveloper.h"

#include "FakeRawDecodeBackend.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

namespace vt {
namespace {

// The fit scale is min(1120/6000, 900/4000) = 0.18667 times 0.96, which is 0.1792. The image is
// then 1075.2 × 716.8 points, leaving margins of 22.4 at the sides and 91.6 above and below.
TEST(PreviewGeometryTest, FitsNinetySixPercentCentredWithZoomAndPan) {
    const PBRawRect preview{0, 0, 1120, 900};
    const PBRawRect r = pbImageRectInPreview(preview, 6000, 4000, 1, 0, 0);
    EXPECT_NEAR(r.left, 22.4f, 1e-3);
    EXPECT_NEAR(r.top, 91.6f, 1e-3);
    EXPECT_NEAR(r.right, 1097.6f, 1e-3);
    EXPECT_NEAR(r.bottom, 808.4f, 1e-3);
    // Zoom scales about the image's centre and pan is added afterwards in points, so the preview's
    // centre (560, 450) moves to (570, 445) whatever the zoom is.
    const PBRawRect zoomed = pbImageRectInPreview(preview, 6000, 4000, 2, 10, -5);
    EXPECT_NEAR(zoomed.width(), 2 * 1075.2f, 1e-2);
    EXPECT_NEAR((zoomed.left + zoomed.right) / 2, 570, 1e-3);
    EXPECT_NEAR((zoomed.top + zoomed.bottom) / 2, 445, 1e-3);
    // An image with a zero side has no fit scale, so the result has to be an empty rectangle and
    // not a division by zero.
    EXPECT_TRUE(pbImageRectInPreview(preview, 0, 10, 1, 0, 0).isEmpty());
}

// The second and third arguments are the angle already in the image and the angle wanted, and the
// preview turns by their difference. 3 to 3.005 is only 0.005° and gives no preview at all, which
// callers see as an empty optional.
TEST(PreviewGeometryTest, APendingTurnTurnsAndEnlargesOnlyBeyondAHundredthOfADegree) {
    const PBRawRect dst{22.4f, 91.6f, 1097.6f, 808.4f};
    EXPECT_FALSE(pbPendingTurnPreview(dst, 3, 3.005f));
    EXPECT_FALSE(pbPendingTurnPreview(dst, 10, 10));
    const auto r = pbPendingTurnPreview(dst, 0, 10);
    ASSERT_TRUE(r);
    const double t = 10 * M_PI / 180;
    // A turned rectangle covers its old outline when enlarged by cos t + aspect · sin t. Here the
    // aspect is 1075.2/716.8 = 1.5, so 10° needs 0.9848 + 0.2605 = 1.2453. The turn is about the
    // centre of dst, (560, 450).
    EXPECT_NEAR(r->scale, std::cos(t) + 1.5 * std::sin(t), 1e-4);
    EXPECT_FLOAT_EQ(r->cx, 560);
    EXPECT_FLOAT_EQ(r->cy, 450);
    // From an image straightened by 5° to 10°: at least what the whole angle needs relative
    // to the start.
    const auto held = pbPendingTurnPreview(dst, 5, 10);
    ASSERT_TRUE(held);
    EXPECT_FLOAT_EQ(held->degrees, 5);
    EXPECT_GT(held->scale, 1.0f);
}

TEST(PanelTextsTest, SliderValuesSummariesAndLabels) {
    // Each slider has its own number format. Slider 0 shows two decimals and drops the sign for a
    // value as tiny as 0.00004. The whole-number sliders round halves away from zero (-12.5 gives
    // -13), and take the sign from the value before rounding, so 0.4 reads "+0" while an exact 0
    // reads "0".
    EXPECT_EQ(pbSliderValueText(0, 0.00004f), "0.00");
    EXPECT_EQ(pbSliderValueText(0, 1.25f), "+1.25");
    EXPECT_EQ(pbSliderValueText(2, -12.5f), "-13");
    EXPECT_EQ(pbSliderValueText(1, 0.4f), "+0");
    EXPECT_EQ(pbSliderValueText(3, 0), "0");

    // The track is 112 points wide with its centre at 1288. Slider 0 spans 10 EV over it, so 0.014
    // of the width is 0.14 EV and snaps to 0, and a press at 2000, far past the right end, is held
    // at the maximum.
    const PBRawRect track{1232, 343, 1344, 347};
    EXPECT_FLOAT_EQ(pbValueForSlider(0, track.left, track), -5.0f);
    EXPECT_FLOAT_EQ(pbValueForSlider(0, 1288 + 0.014f * 112, track), 0.0f);  // snap zone
    EXPECT_FLOAT_EQ(pbValueForSlider(0, 2000, track), 5.0f);
    EXPECT_FLOAT_EQ(pbValueForSlider(1, 1288 + 0.0149f * 112, track), 0.0f);  // ±3 on −100…100
    // 0.02 of the track is 4 units on a range of 200, just outside the snap zone, so the value
    // comes through unchanged.
    EXPECT_FLOAT_EQ(pbValueForSlider(1, 1288 + 0.02f * 112, track), 4.0f);

    // Fine drags (112-point track: 10 EV / 112 / 10 per point): ±0.1 EV is reachable from 0,
    // inside the plain drag's snap zone, and the range still holds.
    const struct {
        // Rows give the slider, its value at the press, the drag in points and the value wanted. A
        // fine drag moves range · dx / 1120: for slider 1, 200 · 5.6 / 1120 = 1, and for slider 5,
        // whose range is 100 wide, 100 · 56 / 1120 = 5 downwards. 4.95 plus 0.45 is held at 5.
        int slider;
        float anchorValue, dx, expected;
    } fine[] = {
        {0, 0.0f, 11.2f, 0.1f},   {0, 0.0f, -11.2f, -0.1f}, {0, 0.3f, 1.12f, 0.31f},
        {0, 4.95f, 50.0f, 5.0f},  {1, 0.0f, 5.6f, 1.0f},    {5, 0.0f, 30.0f, 0.0f},  // Saturation tops at 0
        {5, -50.0f, -56.0f, -55.0f},
    };
    // Both positions are passed, but only their distance counts. The press at 1300 would mean
    // about 1.07 EV on a plain drag, yet the fine drag starts from anchorValue, so a slider must
    // not jump when it is grabbed.
    for (const auto& f : fine)
        EXPECT_NEAR(pbFineValueForSlider(f.slider, f.anchorValue, 1300, 1300 + f.dx, track), f.expected, 1e-5)
            << f.slider << " from " << f.anchorValue << " by " << f.dx;

    // A wheel is counted once it departs from its default in any component, here sat for one wheel
    // and x for another. Default-constructed wheels therefore have to read as untouched.
    PBColorWheels wheels;
    EXPECT_EQ(pbColorGradingSummary(wheels), "Open…");
    wheels.sat[3] = 1.2f;
    EXPECT_EQ(pbColorGradingSummary(wheels), "1 wheel");
    wheels.x[0] = 0.1f;
    EXPECT_EQ(pbColorGradingSummary(wheels), "2 wheels");

    // Read as a point count followed by that many x, y pairs, the list holds an empty curve, one
    // of three points, another empty one and one of two points. Only the curves with points are
    // counted, which gives 2.
    const std::vector<float> hsl = {0, 3, 0, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0, 2, 0, 0.5f, 1, 0.5f};
    EXPECT_EQ(pbHSLCurvesSummary(hsl, true), "2 curves");
    // With the flag off the same curves are not mentioned, so the summary tells what is in effect
    // and not what is stored.
    EXPECT_EQ(pbHSLCurvesSummary(hsl, false), "Open…");
    // The count promises five points but only two pairs follow. The summary still has to give an
    // answer for such a short list, without reading past its end.
    EXPECT_EQ(pbHSLCurvesSummary({5, 0, 0.5f, 1, 0.5f}, true), "1 curve");

    EXPECT_EQ(pbHeaderPresetLabel(""), "Preset: —");
    EXPECT_EQ(pbHeaderPresetLabel("Warm"), "Preset: Warm");
    EXPECT_EQ(pbLUTDomainText(3), "LUT domain: ACEScct");
    EXPECT_EQ(pbLUTDomainText(9), "LUT domain: sRGB");
}

// One state is built up step by step, so each check also shows which text wins over the fields set
// before it: saving beats rotating, rotating beats the crop hint, and the crop hint beats the
// image facts.
TEST(PanelTextsTest, StatusBoxPrecedence) {
    PBRawEditState s;
    EXPECT_EQ(pbStatusBoxText(s), "");
    s.status = "Opening…";
    EXPECT_EQ(pbStatusBoxText(s), "Opening…");
    s.status.clear();
    s.imageWidth = 4310;
    s.imageHeight = 2868;
    EXPECT_EQ(pbStatusBoxText(s), "4310 × 2868");
    s.cameraLine = "Nikon D5000";
    s.deepColorActive = true;
    EXPECT_EQ(pbStatusBoxText(s), "4310 × 2868   •   Nikon D5000   •   10-bit P3");
    // The HDR suffix is added to the deep colour text, with deepColorActive still set from the
    // step before.
    s.edrActive = true;
    EXPECT_EQ(pbStatusBoxText(s), "4310 × 2868   •   Nikon D5000   •   10-bit P3 HDR");
    // Once a full raster is there its size replaces imageWidth × imageHeight, which are still set
    // to 4310 × 2868 here.
    s.haveFullRaster = true;
    s.fullRasterW = 4000;
    s.fullRasterH = 2000;
    s.deepColorActive = s.edrActive = false;
    s.cameraLine.clear();
    EXPECT_EQ(pbStatusBoxText(s), "4000 × 2000");
    s.cropMode = true;
    EXPECT_EQ(pbStatusBoxText(s), "Crop — drag the rect, Return applies, Esc cancels");
    s.cropRotating = true;
    // 2.25 is exact in binary, so it is a true tie at one decimal and the expected text has the
    // even digit, 2.2. The save percentage below goes up instead, 42.5 to 43, so the two roundings
    // are not interchangeable.
    s.cropRotationTotalDeg = 2.25f;
    EXPECT_EQ(pbStatusBoxText(s), "Rotate 2.2°");
    s.saving = true;
    s.saveProgress = 0.425f;
    EXPECT_EQ(pbStatusBoxText(s), "Saving… 43%");
}

// developCount() is the measure of the cache: it rises only when pixels are really developed. The
// request is changed one input at a time, so each rise can be put down to that input.
TEST(RawPreviewDeveloperTest, ReusesTheDevelopUntilAnInputChanges) {
    RawPreviewDeveloper developer;
    PreviewDevelopRequest request;
    request.image = DisplayMipChain(test::greyRaster(400, 300, 0.5f));
    // dst is 200 × 150, the image's own 4:3 shape, and lies wholly inside clip, so the result has
    // the full size of dst and starts at its left edge.
    request.dst = {10, 10, 210, 160};
    request.clip = {0, 0, 300, 200};
    const PreviewDevelopResult* first = developer.develop(request);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->left, 10);
    EXPECT_EQ(first->width, 200);
    EXPECT_EQ(first->height, 150);
    ASSERT_EQ(first->rgba8.size(), 200u * 150 * 4);
    // A mid grey stays a mid grey, opaque.
    EXPECT_NEAR(first->rgba8[4 * (75 * 200 + 100)], 188, 12);
    EXPECT_EQ(first->rgba8[4 * (75 * 200 + 100) + 3], 255);
    // Copied out before the next develop, because the result belongs to the developer and its
    // buffers serve later frames too. The offset is that of row 75, column 100, the centre of the
    // 200-pixel-wide frame; linear 0.5 is about 188 in sRGB.
    const std::uint8_t before = first->rgba8[4 * (75 * 200 + 100)];
    EXPECT_EQ(developer.developCount(), 1u);

    developer.develop(request);
    EXPECT_EQ(developer.developCount(), 1u);

    request.values.values[0] = 1.0f;  // one stop brighter
    const PreviewDevelopResult* brighter = developer.develop(request);
    EXPECT_EQ(developer.developCount(), 2u);
    EXPECT_GT(brighter->rgba8[4 * (75 * 200 + 100)], before);

    // The frame is the overlap of dst and clip. dst starts at 10 and clip ends at 100, so 90
    // pixels remain each way.
    request.clip = {0, 0, 100, 100};  // only the visible part is developed
    const PreviewDevelopResult* clipped = developer.develop(request);
    EXPECT_EQ(clipped->width, 90);
    EXPECT_EQ(clipped->height, 90);
}

// A profile with sRGB primaries and a linear curve: values declared to be in it look brighter
// once shown in sRGB.
std::shared_ptr<const OutputProfileColorSpace> linearProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // All three channels share one curve object, so it is freed once below, and only after the
    // profile that was built from it has been saved and closed.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // Little CMS is called twice: with a null buffer it only reports the size needed, and the
    // second call fills a buffer of that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);
    return OutputProfileColorSpace::fromICC(bytes);
}

// The 8-bit preview is its developed pixels dithered as a whole frame: each band is converted
// by the thread that developed it, at its own rows, with the offsets of its own place.
TEST(RawPreviewDeveloperTest, EightBitPixelsAreTheDevelopedFrameDitheredInPlace) {
    PreviewDevelopRequest request;
    request.image = DisplayMipChain(test::colourRamp(640, 400));
    // dst is 640 × 400 like the ramp, but its origin is off zero and clip cuts it to 497 × 325.
    // The row width is thus neither the image's nor the clip's, which would show up a dither
    // pattern counted from the wrong origin or stride.
    request.dst = {3, 5, 643, 405};
    request.clip = {0, 0, 500, 330};
    request.values.values[0] = 0.4f;
    RawPreviewDeveloper eightBit;
    const PreviewDevelopResult* shown = eightBit.develop(request);
    request.deepColor = true;
    // A second developer keeps its half-float result alive while the first goes on to other
    // frames. With one developer the next develop could replace the pixels still being compared.
    RawPreviewDeveloper deep;
    const PreviewDevelopResult* developed = deep.develop(request);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(developed, nullptr);
    ASSERT_EQ(shown->width, developed->width);
    ASSERT_EQ(shown->height, developed->height);
    ASSERT_GT(shown->height, 64);  // several bands
    // The reference is made in one call over the whole frame, 497 · 325 pixels, with the frame's
    // width as the last argument. It is a separate copy and stays valid through all the later
    // develops.
    std::vector<std::uint8_t> whole(shown->rgba8.size());
    pbHalfRGBAToRGBA8Dithered(developed->half.data(), whole.size() / 4, whole.data(), developed->width);
    // Compared as one truth value, so a mismatch does not print more than half a million bytes.
    EXPECT_TRUE(shown->rgba8 == whole);

    // One developer going to deep colour and back, its buffers serving each frame in turn.
    const PreviewDevelopResult* deepAgain = eightBit.develop(request);
    ASSERT_NE(deepAgain, nullptr);
    EXPECT_TRUE(deepAgain->half == developed->half);
    // A result fills one pixel buffer only, half floats for deep colour and bytes otherwise. The
    // other has to be emptied when the mode changes, or a reader could take the pixels of an
    // earlier frame for the current ones.
    EXPECT_TRUE(deepAgain->rgba8.empty());
    request.deepColor = false;
    const PreviewDevelopResult* eightBitAgain = eightBit.develop(request);
    ASSERT_NE(eightBitAgain, nullptr);
    EXPECT_TRUE(eightBitAgain->rgba8 == whole);
    EXPECT_TRUE(eightBitAgain->half.empty());

    // In the screen's byte order blue comes first, the same levels otherwise; an output
    // profile, which converts red-first bytes, keeps red first.
    request.screenByteOrder = true;
    const PreviewDevelopResult* screen = eightBit.develop(request);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->blueFirst);
    std::vector<std::uint8_t> swapped = whole;
    // Only bytes 0 and 2 of each pixel change places; green and alpha stay where they are.
    for (std::size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
    EXPECT_TRUE(screen->rgba8 == swapped);
    // screenByteOrder is still true here, so blueFirst has to be read from the result and cannot
    // be assumed from the request.
    request.profile = linearProfile();
    const PreviewDevelopResult* profiled = eightBit.develop(request);
    ASSERT_NE(profiled, nullptr);
    EXPECT_FALSE(profiled->blueFirst);
}

// The grey of 0.2 is about 124 in sRGB. Declared to be in the linear profile, that same level of
// 0.48 is light of 0.48 and shows as roughly 185, well beyond the margin of 20 asked for. Without
// the profile in the cache key the second develop would return the first frame and the count would
// stay at 1.
TEST(RawPreviewDeveloperTest, AProfileIsShownAsItLooksAndIsPartOfTheCacheKey) {
    RawPreviewDeveloper developer;
    PreviewDevelopRequest request;
    request.image = DisplayMipChain(test::greyRaster(64, 64, 0.2f));
    request.dst = {0, 0, 64, 64};
    request.clip = request.dst;
    const std::uint8_t plain = developer.develop(request)->rgba8[4 * (32 * 64 + 32)];
    request.profile = linearProfile();
    ASSERT_TRUE(request.profile);
    const std::uint8_t throughProfile = developer.develop(request)->rgba8[4 * (32 * 64 + 32)];
    EXPECT_EQ(developer.developCount(), 2u);
    EXPECT_GT(throughProfile, plain + 20);
}

}  // namespace
}  // namespace vt
