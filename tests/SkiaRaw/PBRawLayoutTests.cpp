// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Layout/PBRawLayout.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// The tolerance of 0.01 lets the callers write thirds of a width with two decimals, such as
// 1213.33 for 1213.333. The trace adds the region's name to a failure, which would otherwise point
// only into this helper.
void expectRect(const PBRawRect& r, float l, float t, float rr, float b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(r.left, l, 0.01);
    EXPECT_NEAR(r.top, t, 0.01);
    EXPECT_NEAR(r.right, rr, 0.01);
    EXPECT_NEAR(r.bottom, b, 0.01);
}

TEST(PBRawLayout, WideViewWithScopeAndFooterPlacesEveryRegion) {
    // The arguments are width, height, scroll, scope on, footer hidden and primary action shown.
    // The panel takes 280 points on the right and the preview the remaining 1120.
    const PBRawLayout l = pbMakeRawLayout(1400, 900, 0, true, false, false);
    expectRect(l.previewRect, 0, 0, 1120, 900, "preview");
    expectRect(l.panelRect, 1120, 0, 1400, 900, "panel");
    expectRect(l.headerRect, 1120, 0, 1400, 56, "header");
    // The scope is a square of 280 − 2 · 16 = 248 points, 10 below the header, and the viewport
    // starts 10 below it at 324. The footer takes the bottom 96 points, which leaves 480 for the
    // viewport.
    expectRect(l.scopeRect, 1136, 66, 1384, 314, "scope");
    expectRect(l.viewportRect, 1120, 324, 1400, 804, "viewport");
    expectRect(l.footerRect, 1120, 804, 1400, 900, "footer");
    // The stack starts 8 points inside the viewport in rows of 26. Rows 0 to 3 end at 332 + 4 · 26
    // = 436, where the colour grading row begins.
    expectRect(l.sliderRows[0], 1120, 332, 1400, 358, "first slider");
    expectRect(l.sliderTracks[0], 1232, 343, 1344, 347, "first track");
    expectRect(l.colorGradingRow, 1120, 436, 1400, 462, "colour grading row");
    expectRect(l.colorGradingButton, 1232, 439, 1358, 459, "colour grading button");
    expectRect(l.hslCurvesPower, 1364, 465, 1384, 485, "hsl power");
    // The colour grading and HSL rows stand between slider 3 and slider 4, so a row's top cannot
    // be had from its index alone: 436 + 2 · 26 = 488.
    expectRect(l.sliderRows[4], 1120, 488, 1400, 514, "fifth slider");
    // Measured from the viewport's top: 8 points of padding and 14 rows of 26, twelve sliders and
    // the two rows between them, make 372.
    EXPECT_FLOAT_EQ(l.sliderRows[11].bottom - 324, 372);
    expectRect(l.curveFrame, 1136, 702, 1384, 852, "curve");
    expectRect(l.preserveHighlightsBox, 1136, 867, 1150, 881, "first check box");
    expectRect(l.denoiseRow, 1120, 972, 1400, 1000, "denoise row");
    EXPECT_TRUE(l.separationDebugRow.isEmpty());
    expectRect(l.lutField, 1136, 1084, 1352, 1110, "lut field");
    expectRect(l.ofxGear, 1358, 1160, 1384, 1186, "ofx gear");
    // Stack rectangles are not cut to the viewport. This one lies below the 900-point view and
    // comes into sight only by scrolling.
    expectRect(l.resetButton, 1136, 1276, 1384, 1304, "reset");
    // Three columns with gaps of 8 share the 248 points, so each is (248 − 16) / 3 = 77.33 wide.
    // Two rows of 32 with a gap of 8 and 12 points above and below fill the footer's 96.
    expectRect(l.saveTIFFButton, 1136, 816, 1213.33f, 848, "save tiff");
    expectRect(l.saveHDRButton, 1221.33f, 816, 1298.67f, 848, "save hdr");
    expectRect(l.cancelButton, 1221.33f, 856, 1298.67f, 888, "cancel");
    expectRect(l.saveButton, 1306.67f, 856, 1384, 888, "save");
    EXPECT_TRUE(l.primaryActionButton.isEmpty());
    // The reset button ends at 1304, plus 12 points of padding is 1316, and less the viewport's
    // top of 324 that is 992.
    EXPECT_FLOAT_EQ(l.contentHeight, 992);
}

TEST(PBRawLayout, ScopeOffScrollAndFooterVariants) {
    struct Case {
        const char* name;
        float w, h, scroll;
        bool scope, footerHidden, primary;
        float viewportTop, viewportBottom, firstRowTop, footerTop;
    };
    // Scrolling by 100 takes the first row from 64 to −36 and leaves the viewport alone. The
    // primary action makes the footer 132 high instead of 96, so it starts at 768. At a height of
    // 200 the footer would start at 104, above the viewport's top of 324, so the viewport's bottom
    // is held at its top and its height is 0, not negative.
    const Case cases[] = {
        {"scope off", 1400, 900, 0, false, false, false, 56, 804, 64, 804},
        {"scrolled stack", 1400, 900, 100, false, false, false, 56, 804, -36, 804},
        {"footer hidden", 1400, 900, 0, true, true, false, 324, 900, 332, 900},
        {"primary action", 1400, 900, 0, true, false, true, 324, 768, 332, 768},
        {"too short for the header", 1400, 200, 0, true, false, false, 324, 324, 332, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PBRawLayout l = pbMakeRawLayout(c.w, c.h, c.scroll, c.scope, c.footerHidden, c.primary);
        EXPECT_FLOAT_EQ(l.viewportRect.top, c.viewportTop);
        EXPECT_FLOAT_EQ(l.viewportRect.bottom, c.viewportBottom);
        EXPECT_FLOAT_EQ(l.sliderRows[0].top, c.firstRowTop);
        EXPECT_FLOAT_EQ(l.footerRect.top, c.footerTop);
        EXPECT_GE(l.viewportRect.height(), 0);
        // A hidden footer has to empty its buttons too, as rectangles left behind would still be
        // found by position.
        if (c.footerHidden) {
            for (const PBRawRect* r : {&l.saveTIFFButton, &l.saveHDRButton, &l.saveAliasButton, &l.cancelButton,
                                       &l.saveButton, &l.primaryActionButton})
                EXPECT_TRUE(r->isEmpty());
        }
        // The button is 28 points high and begins 8 below the footer's top, so it ends at 36, just
        // the height the footer gained for it.
        if (c.primary) {
            EXPECT_FLOAT_EQ(l.primaryActionButton.top, l.footerRect.top + 8);
            EXPECT_FLOAT_EQ(l.primaryActionButton.bottom, l.footerRect.top + 36);
        }
        // Only the stack moves with the scroll.
        EXPECT_FLOAT_EQ(l.headerRect.top, 0);
    }
}

TEST(PBRawLayout, NarrowViewsGiveThePanelTheWholeWidth) {
    // The view is narrower than the 280-point panel, so the panel is cut to the view and nothing
    // is left for the preview. The scope shrinks with it and stays square: 200 − 32 = 168.
    const PBRawLayout narrow = pbMakeRawLayout(200, 900, 0, true, false, false);
    EXPECT_FLOAT_EQ(narrow.panelRect.left, 0);
    EXPECT_TRUE(narrow.previewRect.isEmpty());
    expectRect(narrow.scopeRect, 16, 66, 184, 234, "narrow scope");

    // At 32 points the two margins use up the whole width. The scope is then dropped together with
    // its slot, and the viewport moves up to the header's bottom at 56.
    const PBRawLayout tiny = pbMakeRawLayout(32, 900, 0, true, false, false);
    EXPECT_TRUE(tiny.scopeRect.isEmpty());
    EXPECT_FLOAT_EQ(tiny.viewportRect.top, 56);
}

TEST(PBRawLayout, PanelScrollIsClampedToTheContent) {
    // Viewport of 480 points: 1400 × 900 with the scope slot on and the footer shown.
    const PBRawLayout l = pbMakeRawLayout(1400, 900, 0, true, false, false);
    ASSERT_FLOAT_EQ(l.viewportRect.height(), 480);
    // The furthest scroll is the content's height less the viewport's, 992 − 480 = 512.
    EXPECT_FLOAT_EQ(pbClampPanelScroll(l, 600), 512);
    EXPECT_FLOAT_EQ(pbClampPanelScroll(l, -5), 0);
    EXPECT_FLOAT_EQ(pbClampPanelScroll(l, 200), 200);

    // The viewport runs from 56 to 1200, which is 1144 points and more than the content. The
    // difference is negative, so the limit has to be 0 and any scroll goes back to the top.
    const PBRawLayout tall = pbMakeRawLayout(1400, 1200, 0, false, true, false);
    ASSERT_GT(tall.viewportRect.height(), 992);
    EXPECT_FLOAT_EQ(pbClampPanelScroll(tall, 50), 0);
}

// The codes are fixed numbers with gaps between them. A code without a rectangle, negative ones
// included, gives an empty one, so callers need no range check of their own.
TEST(PBRawLayout, ButtonCodesMapToTheirRectangles) {
    const PBRawLayout l = pbMakeRawLayout(1400, 900, 0, true, false, false);
    EXPECT_EQ(pbRectForButton(1, l), l.resetButton);
    EXPECT_EQ(pbRectForButton(4, l), l.profileField);
    EXPECT_EQ(pbRectForButton(6, l), l.saveHDRButton);
    EXPECT_EQ(pbRectForButton(13, l), l.lutDomainRow);
    EXPECT_EQ(pbRectForButton(17, l), l.ofxPower);
    EXPECT_EQ(pbRectForButton(24, l), l.hslCurvesPower);
    EXPECT_EQ(pbRectForButton(31, l), l.denoiseRow);
    for (int code : {0, 5, 12, 20, 25, 28, 32, -1}) EXPECT_TRUE(pbRectForButton(code, l).isEmpty()) << code;
}

}  // namespace
}  // namespace vt
