// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Display/RawDisplaySurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// A layer whose screen can or cannot take 16-bit float frames and the extended-sRGB space.
class FakeLayer final : public RawDisplayLayer {
public:
    // Both switches are consulted only when a setter runs, so a test has to change them before it
    // makes its request.
    bool acceptsFloat = true;
    bool acceptsColorSpace = true;
    RawLayerPixelFormat format = RawLayerPixelFormat::bgra8;
    bool colorSpace = false;
    bool wantsEDR = false;

    // A refused float format silently leaves 8 bits, so the surface can learn the outcome only by
    // reading pixelFormat() back.
    void setPixelFormat(RawLayerPixelFormat f) override {
        format = f == RawLayerPixelFormat::rgba16Float && !acceptsFloat ? RawLayerPixelFormat::bgra8 : f;
    }
    RawLayerPixelFormat pixelFormat() const override { return format; }
    // Refusal works the same way here: the flag stays off and hasColorSpace() tells.
    void setExtendedSRGBColorSpace(bool on) override { colorSpace = on && acceptsColorSpace; }
    bool hasColorSpace() const override { return colorSpace; }
    // Recorded without conditions, so a set flag proves that the surface itself asked for extended
    // range.
    void setWantsExtendedDynamicRange(bool on) override { wantsEDR = on; }
};

struct SurfaceFixture : ::testing::Test {
    FakeLayer layer;
    int renders = 0;
    int formatChanges = 0;
    int drawableUpdates = 0;
    std::vector<std::string> log;
    // The surface keeps a pointer to the layer, which is declared first and therefore destroyed
    // last. The hooks are positional: format change, render, drawable update, log.
    RawDisplaySurface surface{"PBSkiaRawEditView", &layer,
                              RawDisplaySurface::Hooks{[this] { ++formatChanges; }, [this] { ++renders; },
                                                       [this] { ++drawableUpdates; },
                                                       [this](const std::string& l) { log.push_back(l); }}};
    void SetUp() override { surface.setUp(); }
};

TEST_F(SurfaceFixture, StartsInEightBitWithHeadroomOne) {
    EXPECT_FALSE(surface.isDeepColorActive());
    EXPECT_FALSE(surface.isEDRActive());
    EXPECT_FLOAT_EQ(surface.effectiveEDRHeadroom(), 1.0f);
    EXPECT_EQ(layer.format, RawLayerPixelFormat::bgra8);
    EXPECT_FALSE(layer.colorSpace);
}

TEST_F(SurfaceFixture, HeadroomIsClampedAndSmallChangesAreIgnored) {
    surface.setEDRTargetHeadroom(0.5);  // taken as 1.0: nothing changes
    EXPECT_EQ(renders, 0);
    EXPECT_FLOAT_EQ(surface.edrHeadroomRequested(), 1.0f);
    // 64 is the upper limit for the requested headroom.
    surface.setEDRTargetHeadroom(100);
    EXPECT_FLOAT_EQ(surface.edrHeadroomRequested(), 64.0f);
    EXPECT_EQ(renders, 1);
    // The difference from 64 is 0.005, too small to be worth another render.
    surface.setEDRTargetHeadroom(63.995);
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(log.empty());  // deep colour is off, so EDR never switched
}

TEST_F(SurfaceFixture, HeadroomWaitsForDeepColour) {
    // The request is remembered, but the effective headroom remains 1 while the layer is still in
    // 8 bits.
    surface.setEDRTargetHeadroom(2.0);
    EXPECT_FALSE(surface.isEDRActive());
    EXPECT_FLOAT_EQ(surface.effectiveEDRHeadroom(), 1.0f);

    // Turning deep colour on also applies the waiting headroom of 2.0, in one step: one format
    // change, one drawable update and one log line, with no separate line for EDR.
    surface.setDeepColorEnabled(true);
    EXPECT_TRUE(surface.isDeepColorActive());
    EXPECT_TRUE(surface.isEDRActive());
    EXPECT_FLOAT_EQ(surface.effectiveEDRHeadroom(), 2.0f);
    EXPECT_EQ(layer.format, RawLayerPixelFormat::rgba16Float);
    EXPECT_TRUE(layer.wantsEDR);
    EXPECT_EQ(formatChanges, 1);
    EXPECT_EQ(drawableUpdates, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[PBSkiaRawEditView] deep colour ON (RGBA16Float / extended sRGB)");

    // Headroom 1 ends EDR alone; the float format stays until deep colour itself is switched off.
    surface.setEDRTargetHeadroom(1.0);
    EXPECT_FALSE(surface.isEDRActive());
    EXPECT_TRUE(surface.isDeepColorActive());
    EXPECT_EQ(log.back(), "[PBSkiaRawEditView] EDR OFF");

    surface.setDeepColorEnabled(false);
    EXPECT_FALSE(surface.isDeepColorActive());
    EXPECT_EQ(layer.format, RawLayerPixelFormat::bgra8);
    EXPECT_EQ(log.back(), "[PBSkiaRawEditView] deep colour OFF (BGRA8 / sRGB)");
}

TEST_F(SurfaceFixture, RepeatingTheDeepColourRequestDoesNothing) {
    surface.setDeepColorEnabled(false);
    EXPECT_EQ(formatChanges, 0);
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(SurfaceFixture, ScreensWithoutFloatOrColourSpaceStayEightBit) {
    // The first round refuses both the format and the colour space, the second only the colour
    // space. Either way deep colour must not be reported as active.
    for (const bool floatOK : {false, true}) {
        SCOPED_TRACE(floatOK);
        layer.acceptsFloat = floatOK;
        layer.acceptsColorSpace = false;
        surface.setEDRTargetHeadroom(4.0);
        surface.setDeepColorEnabled(true);
        // The wish is kept apart from the outcome, so it stays true although the screen could not
        // fulfil it.
        EXPECT_TRUE(surface.deepColorRequested());
        EXPECT_FALSE(surface.isDeepColorActive());
        EXPECT_FALSE(surface.isEDRActive());
        // In the second round the layer does accept float, so the format has to be put back once
        // the colour space is refused.
        EXPECT_EQ(layer.format, RawLayerPixelFormat::bgra8);
        EXPECT_FALSE(layer.wantsEDR);
        EXPECT_TRUE(log.empty());
        // The surface is shared by both rounds. Without this reset the next request would repeat
        // the current one and do nothing.
        surface.setDeepColorEnabled(false);
        surface.setEDRTargetHeadroom(1.0);
    }
}

TEST_F(SurfaceFixture, RevertingDeepColourDropsTheRequest) {
    surface.setDeepColorEnabled(true);
    // Unlike a refusal by the screen, reverting withdraws the request as well.
    surface.revertDeepColor();
    EXPECT_FALSE(surface.deepColorRequested());
    EXPECT_FALSE(surface.isDeepColorActive());
}

TEST(RawDisplaySurface, WithoutALayerNothingIsActive) {
    // There is no layer and no hook is set, so each setter has to manage without either.
    RawDisplaySurface surface("PBSkiaRawEditView", nullptr, {});
    surface.setUp();
    surface.setEDRTargetHeadroom(3);
    surface.setDeepColorEnabled(true);
    EXPECT_FALSE(surface.isDeepColorActive());
    EXPECT_FALSE(surface.isEDRActive());
}

TEST(RawDisplaySurface, BackingScaleAndDrawableSize) {
    // The first scale applies when the flag is true, the second when it is false, and 2.0 stands
    // in when neither is usable.
    EXPECT_DOUBLE_EQ(RawDisplaySurface::backingScale(1.5, 2.0, true), 1.5);
    EXPECT_DOUBLE_EQ(RawDisplaySurface::backingScale(1.5, 1.0, false), 1.0);
    EXPECT_DOUBLE_EQ(RawDisplaySurface::backingScale(0, 0, false), 2.0);
    // An empty view still gets a drawable of one pixel, because neither side may be zero.
    EXPECT_EQ(RawDisplaySurface::drawableSize(0, 0, 2), (RawDrawableSize{1, 1}));
    EXPECT_EQ(RawDisplaySurface::drawableSize(700, 450, 2), (RawDrawableSize{1400, 900}));
}

}  // namespace
}  // namespace vt
