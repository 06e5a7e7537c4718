// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/QuickDevelop.h"
#include "Platform/ImageTestSupport.h"
#include "Utils/Logging/BufferedLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace vt {
namespace {

// Mean of one channel over the picture, 0…1.
double mean(const platform::Picture& p, int channel) {
    // A picture without pixels would give NaN, as 0.0 is divided by zero.
    double sum = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) sum += test::sampleAt(p, x, y, channel);
    return sum / (p.width() * p.height());
}

double spread(const platform::Picture& p) {  // mean distance of a channel from its colour's grey
    // The sum is returned without dividing by the pixel count, so only pictures of equal size can
    // be compared.
    double sum = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const double r = test::sampleAt(p, x, y, 0), g = test::sampleAt(p, x, y, 1), b = test::sampleAt(p, x, y, 2);
            // Grey adds nothing, while pure red (1, 0, 0) has m = 1/3 and adds 2/3 + 1/3 + 1/3 =
            // 4/3.
            const double m = (r + g + b) / 3;
            sum += std::fabs(r - m) + std::fabs(g - m) + std::fabs(b - m);
        }
    return sum;
}

TEST(QuickDevelopTest, NeutralControlsLeaveThePicture) {
    // What a sidecar of an unedited photo holds: every slider present at 0, and a crop-free
    // turn that sends it through the approximation.
    XMPTransformState state;
    state.exposure = 0.0f;
    state.contrast = state.highlights = state.shadows = state.whites = state.blacks = 0.0;
    state.saturation = state.vibrance = 0.0;
    const platform::Picture picture = test::makeTestPicture(40, 30);
    const platform::Picture out = applyCoreImageApproximation(picture, state);
    ASSERT_EQ(out.width(), 40);
    // Samples a grid of 5 rows by 8 columns in each channel. The tolerance is one 8-bit step,
    // which leaves room for rounding.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 30; y += 7)
            for (int x = 0; x < 40; x += 5)
                EXPECT_NEAR(test::sampleAt(out, x, y, c), test::sampleAt(picture, x, y, c), 1.0 / 255) << x << "," << y;
}

TEST(QuickDevelopTest, EachControlMovesPixelsTheRightWay) {
    const platform::Picture picture = test::makeTestPicture(40, 30);
    // A sum of three channel means, so it runs from 0 to 3, and the 0.02 margins below apply to
    // that sum.
    const double brightness = mean(picture, 0) + mean(picture, 1) + mean(picture, 2);
    struct Case {
        const char* name;
        std::function<void(XMPTransformState&)> set;
        int brighter;  // +1 brighter, -1 darker, 0 same overall
        // +1 more colourful, -1 less.
        int saturated;
    };
    const std::vector<Case> cases = {
        {"exposure +1", [](auto& s) { s.exposure = 1.0f; }, +1, 0},
        {"exposure -1", [](auto& s) { s.exposure = -1.0f; }, -1, 0},
        {"shadows +80", [](auto& s) { s.shadows = 80.0; }, +1, 0},
        {"shadows -80", [](auto& s) { s.shadows = -80.0; }, -1, 0},
        {"highlights -80", [](auto& s) { s.highlights = -80.0; }, -1, 0},
        {"highlights +80", [](auto& s) { s.highlights = 80.0; }, +1, 0},
        {"whites +40", [](auto& s) { s.whites = 40.0; }, +1, 0},
        {"blacks -40", [](auto& s) { s.blacks = -40.0; }, -1, 0},
        {"saturation +50", [](auto& s) { s.saturation = 50.0; }, 0, +1},
        {"saturation -100", [](auto& s) { s.saturation = -100.0; }, 0, -1},
        {"vibrance +40", [](auto& s) { s.vibrance = 40.0; }, 0, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so that one control's effect doesn't carry over into the
        // next.
        XMPTransformState state;
        c.set(state);
        const platform::Picture out = applyQuickDevelop(picture, state);
        const double after = mean(out, 0) + mean(out, 1) + mean(out, 2);
        // A 0 in the table skips the check: the saturation and vibrance cases assert nothing about
        // brightness, and the tone cases nothing about colour.
        if (c.brighter > 0) { EXPECT_GT(after, brightness + 0.02); }
        if (c.brighter < 0) { EXPECT_LT(after, brightness - 0.02); }
        if (c.saturated > 0) { EXPECT_GT(spread(out), spread(picture) * 1.05); }
        // Under 5% of the original spread means nearly grey, which fits the only case with -1,
        // saturation -100.
        if (c.saturated < 0) { EXPECT_LT(spread(out), spread(picture) * 0.05); }
    }

    // Contrast spreads the tones about mid-grey.
    XMPTransformState contrast;
    // The two greys lie on either side of the middle and have to move apart: 64 is 0.251 and must
    // fall below 0.201, 192 is 0.753 and must rise above 0.803. The pictures are solid, so one
    // pixel speaks for the whole.
    contrast.contrast = 50.0;
    const platform::Picture dark = test::makeSolidPicture(4, 4, 64, 64, 64);
    const platform::Picture light = test::makeSolidPicture(4, 4, 192, 192, 192);
    EXPECT_LT(test::sampleAt(applyQuickDevelop(dark, contrast), 0, 0, 0), 64 / 255.0 - 0.05);
    EXPECT_GT(test::sampleAt(applyQuickDevelop(light, contrast), 0, 0, 0), 192 / 255.0 + 0.05);
    // One stop doubles linear light: 0.5 linear (188) becomes white.
    XMPTransformState stop;
    stop.exposure = 1.0f;
    // 188/255 is 0.737, which the sRGB curve turns into about 0.503 linear. Doubled, that is just
    // over 1 and ends at white.
    EXPECT_NEAR(test::sampleAt(applyQuickDevelop(test::makeSolidPicture(2, 2, 188, 188, 188), stop), 0, 0, 0), 1.0, 0.01);
}

TEST(QuickDevelopTest, CropAndRotation) {
    XMPTransformState state;
    state.hasCrop = true;
    // A strip far thinner than a pixel: on a width of 100 it runs from 99.99 to 100. It must still
    // yield one column, the last one (x = 99), rather than an empty picture. Vertically, 0.25 and
    // 0.75 of 80 give rows 20 to 60, hence the height of 40 and the comparison with row 20.
    state.cropLeft = 0.9999;
    state.cropTop = 0.25;
    state.cropRight = 1.0;
    state.cropBottom = 0.75;
    const platform::Picture picture = test::makeTestPicture(100, 80);
    const platform::Picture cut = applyQuickDevelop(picture, state);
    EXPECT_EQ(cut.width(), 1);
    EXPECT_EQ(cut.height(), 40);
    EXPECT_EQ(test::sampleAt(cut, 0, 0, 0), test::sampleAt(picture, 99, 20, 0));

    // A half turn keeps the sides as they are.
    EXPECT_EQ(rotateImage(picture, std::numbers::pi).width(), 100);
    // Negative angles turn clockwise. A quarter turn swaps the sides, from 100x80 to 80x100.
    const platform::Picture clockwise = rotateImage(picture, -std::numbers::pi / 2);
    ASSERT_EQ(clockwise.width(), 80);
    ASSERT_EQ(clockwise.height(), 100);
    // A clockwise turn brings the bottom-left corner to the top left.
    EXPECT_EQ(test::sampleAt(clockwise, 0, 0, 1), test::sampleAt(picture, 0, 79, 1));
    // 0.3 radians, about 17 degrees, is not a quarter turn; the width stays at 100 instead of
    // growing to hold the tilted corners.
    EXPECT_EQ(rotateImage(picture, 0.3).width(), 100);
}

TEST(QuickDevelopTest, SRGBConversionOnlyForOtherSpaces) {
    const platform::Picture srgb = test::makeTestPicture(8, 8);
    // A picture already in sRGB comes back with the same pixels.
    EXPECT_TRUE(convertToSRGBIfNeeded(srgb, "x").samePixels(srgb));
    const platform::Picture p3 = test::makeSolidPicture(4, 4, 255, 0, 0).withColorSpace(platform::ColorSpace::displayP3());
    const platform::Picture converted = convertToSRGBIfNeeded(p3, "x");
    // The result has to be marked as sRGB too, otherwise a second call would convert it again.
    EXPECT_TRUE(converted.colorSpace().isSRGB());
    // P3 red is outside sRGB: clipped red, and not the same samples.
    EXPECT_GT(test::sampleAt(converted, 0, 0, 0), 0.95);
    BufferedLogger::shared().flushNow();  // keep the COLOR line out of later log captures
}

}  // namespace
}  // namespace vt
