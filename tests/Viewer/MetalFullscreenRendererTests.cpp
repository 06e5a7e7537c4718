// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/SidecarServiceTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Viewer/Fullscreen/MetalFullscreenRenderer.h"
#include "ViewerTestSupport.h"
#include "support/BufferedLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

using platform::Point;
using platform::Size;

// Checks how the renderer turns zoom, pan and view size into a picture, and how it hands rotations
// to a writer. The tests set the zoom and pan fields directly, call one operation and compare the
// result with hand-computed numbers. zoomBy and the scrub calls change zoom and pan together,
// clampPan limits the pan, and frame derives the quad to draw from both. A scrub needs beginScrub
// first, because each step starts from the values saved there. Rotation depends on the current
// image URL instead of the texture, and its transaction stays open until the writer's completion
// runs.
constexpr Size kRendererView{1000, 800};

// A renderer showing a texture with the view's aspect, so that the displayed size at zoom z
// is the view size times z.
MetalFullscreenRenderer rendererWithTexture(int width = 500, int height = 400) {
    // The rotation writer ignores its requests, since these tests never rotate.
    MetalFullscreenRenderer renderer([](auto&&...) {});
    renderer.texture = test::solidTexture(width, height, 10, 20, 30);
    return renderer;
}

TEST(MetalFullscreenRenderer, PanLimitsKeepAQuarterOfTheSmallerExtentInSight) {
    struct Case {
        double zoom;
        double limitX;
        double limitY;
    };
    // View 1000 x 800: displayed 2000 x 1600 at zoom 2, 500 x 400 at zoom 0.5.
    for (const Case& c : {Case{2, 1250, 1000}, Case{0.5, 625, 500}, Case{1, 750, 600}}) {
        MetalFullscreenRenderer renderer = rendererWithTexture();
        renderer.zoom = c.zoom;
        // Far outside on both axes and with opposite signs, so both ends of the range are met.
        renderer.pan = {1e6, -1e6};
        renderer.clampPan(kRendererView);
        EXPECT_DOUBLE_EQ(renderer.pan.x, c.limitX) << c.zoom;
        EXPECT_DOUBLE_EQ(renderer.pan.y, -c.limitY) << c.zoom;
        // A component that is not a number becomes 0 on its own; the other one is kept.
        renderer.pan = {NAN, 3};
        renderer.clampPan(kRendererView);
        EXPECT_EQ(renderer.pan, (Point{0, 3}));
    }
}

TEST(MetalFullscreenRenderer, ZoomFactorsStayWithinTheLimitsAndRejectNonsense) {
    struct Case {
        double start;
        double factor;
        bool changed;
        double zoom;
    };
    // Zoom runs from 0.5 to 16. A step past a limit counts as a change if it moves at all: 12 x 2
    // stops at 16 and reports true, 16 x 2 stays and reports false. Zero, negative and non-finite
    // factors are refused, while a huge finite one just hits the limit. A change as small as 1e-12
    // is treated as none.
    const Case cases[] = {
        {1, 2, true, 2},        {16, 2, false, 16},    {0.5, 0.5, false, 0.5},  {12, 2, true, 16},
        {1, 0, false, 1},       {1, -2, false, 1},     {1, NAN, false, 1},      {1, INFINITY, false, 1},
        {1, 1 + 1e-12, false, 1}, {1, 1e300, true, 16}, {2, 0.1, true, 0.5},
    };
    for (const Case& c : cases) {
        MetalFullscreenRenderer renderer = rendererWithTexture();
        renderer.zoom = c.start;
        const Point panBefore = renderer.pan;
        EXPECT_EQ(renderer.zoomBy(c.factor, {100, 100}, kRendererView), c.changed) << c.start << " x " << c.factor;
        EXPECT_DOUBLE_EQ(renderer.zoom, c.zoom) << c.start << " x " << c.factor;
        if (!c.changed) {
            // A refused step must not shift the image either.
            EXPECT_EQ(renderer.pan, panBefore);
        }
    }
}

TEST(MetalFullscreenRenderer, ZoomKeepsTheImagePointUnderTheAnchor) {
    MetalFullscreenRenderer renderer = rendererWithTexture();
    renderer.zoom = 2;
    renderer.pan = {100, -50};
    // About the view centre the pan doubles.
    ASSERT_TRUE(renderer.zoomBy(2, {500, 400}, kRendererView));
    // The anchor is the centre, so its offset is 0 and the pan simply scales with the zoom ratio 4
    // / 2.
    EXPECT_EQ(renderer.pan, (Point{200, -100}));

    // About another point: the image point under the anchor, relative to the image centre and
    // in points at zoom 1, is the same before and after.
    MetalFullscreenRenderer other = rendererWithTexture();
    other.zoom = 2;
    other.pan = {100, -50};
    const Point anchor{700, 250};
    // Captures by reference, so the same formula gives the point before and after the zoom.
    const auto imagePoint = [&] {
        return Point{(anchor.x - kRendererView.width / 2 - other.pan.x) / other.zoom,
                     (anchor.y - kRendererView.height / 2 - other.pan.y) / other.zoom};
    };
    const Point before = imagePoint();
    // The anchor lies (200, -150) from the centre. Going from zoom 2 to 3 moves the pan from (100,
    // -50) to (50, 0), and the image point stays (50, -50): 100 / 2 before, 150 / 3 after.
    ASSERT_TRUE(other.zoomBy(1.5, anchor, kRendererView));
    EXPECT_NEAR(imagePoint().x, before.x, 1e-9);
    EXPECT_NEAR(imagePoint().y, before.y, 1e-9);
}

TEST(MetalFullscreenRenderer, WithoutAPictureZoomMovesThePanUnclampedAndNothingIsDrawn) {
    MetalFullscreenRenderer renderer([](auto&&...) {});
    renderer.pan = {5000, 0};
    EXPECT_TRUE(renderer.zoomBy(2, {500, 400}, kRendererView));
    // Without a texture there is no displayed size and hence no limit. With the usual texture the
    // pan would stop at 1250 for zoom 2.
    EXPECT_EQ(renderer.pan, (Point{10000, 0}));
    EXPECT_FALSE(renderer.displayedSize(kRendererView));
    EXPECT_FALSE(renderer.frame(kRendererView));
}

TEST(MetalFullscreenRenderer, ScrubZoomsFromItsStartValues) {
    struct Case {
        double dx;
        double zoom;
    };
    // The factor is exp(dx / 100), so -100 gives 0.37 and is raised to 0.5, and 300 gives 20.1 and
    // is cut to 16. For NAN and for 1e6, whose exponential overflows to infinity, the start zoom
    // returns, not the one left by the earlier step.
    for (const Case& c : {Case{0, 1}, Case{100, std::exp(1.0)}, Case{-100, 0.5}, Case{300, 16}, Case{-300, 0.5},
                          Case{NAN, 1}, Case{1e6, 1}}) {
        MetalFullscreenRenderer renderer = rendererWithTexture();
        renderer.pan = {30, -20};
        renderer.beginScrub({600, 500}, kRendererView);
        renderer.scrubZoom(40, kRendererView);  // an earlier step of the same drag changes nothing below
        renderer.scrubZoom(c.dx, kRendererView);
        EXPECT_NEAR(renderer.zoom, c.zoom, 1e-12) << c.dx;
        if (c.dx == 0) {
            // Dragging back to the start restores the pan exactly, without rounding left over.
            EXPECT_EQ(renderer.pan, (Point{30, -20}));
        }
    }
    // From zoom 2, 100 points to the right multiply by e and the anchored point stays put
    // (here the pan stays within its limits).
    MetalFullscreenRenderer renderer = rendererWithTexture();
    renderer.zoom = 2;
    renderer.beginScrub({550, 420}, kRendererView);
    renderer.scrubZoom(100, kRendererView);
    EXPECT_NEAR(renderer.zoom, 2 * std::exp(1.0), 1e-12);
    // The pan was 0 at the start, so the anchored point began at 50 / 2 across and 20 / 2 down.
    EXPECT_NEAR((550 - 500 - renderer.pan.x) / renderer.zoom, 50 / 2.0, 1e-9);
    EXPECT_NEAR((420 - 400 - renderer.pan.y) / renderer.zoom, 20 / 2.0, 1e-9);
}

TEST(MetalFullscreenRenderer, ZoomBindingSetsAClampedZoomAndRecentres) {
    struct Case {
        double binding;
        double zoom;
        bool recentred;
    };
    // A difference of 0.0005 counts as the same zoom and leaves the pan alone, so a binding that
    // merely echoes the zoom does not recentre the image. Values above the range are cut to 16;
    // negative and infinite ones give 1.
    for (const Case& c : {Case{3, 3, true}, Case{2.0005, 2, false}, Case{40, 16, true}, Case{-1, 1, true},
                          Case{INFINITY, 1, true}}) {
        MetalFullscreenRenderer renderer = rendererWithTexture();
        renderer.zoom = 2;
        renderer.pan = {10, 10};
        renderer.applyZoomBinding(c.binding);
        EXPECT_DOUBLE_EQ(renderer.zoom, c.zoom) << c.binding;
        EXPECT_EQ(renderer.pan, (c.recentred ? Point{0, 0} : Point{10, 10})) << c.binding;
    }
}

TEST(MetalFullscreenRenderer, FrameQuadFitsTheShownTextureWithZoomAndPan) {
    MetalFullscreenRenderer renderer = rendererWithTexture(2000, 1000);  // fit 0.5: 1000 x 500 at zoom 1
    renderer.zoom = 1.5;
    renderer.pan = {100, -40};
    auto frame = renderer.frame(kRendererView);
    ASSERT_TRUE(frame);
    // In clip coordinates the view is 2 wide and 2 high. The quad measures 1500 x 750, so its half
    // extents are 1500 / 1000 and 750 / 800, and the pan adds 100 / 500 and -40 / 400.
    const float hx = 1.5f, hy = 0.9375f, ox = 0.2f, oy = -0.1f;
    // Corners run bottom left, bottom right, top left, top right. The texture's v is 1 at the
    // bottom, since its rows start at the top.
    const float expected[4][4] = {{-hx + ox, -hy + oy, 0, 1}, {hx + ox, -hy + oy, 1, 1},
                                  {-hx + ox, hy + oy, 0, 0},  {hx + ox, hy + oy, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(frame->vertices[i].position[0], expected[i][0]);
        EXPECT_FLOAT_EQ(frame->vertices[i].position[1], expected[i][1]);
        EXPECT_FLOAT_EQ(frame->vertices[i].texCoord[0], expected[i][2]);
        EXPECT_FLOAT_EQ(frame->vertices[i].texCoord[1], expected[i][3]);
    }
    // A hover preview is drawn instead, fitted by its own size under the same zoom and pan.
    renderer.hoverOverrideTexture = test::solidTexture(100, 100, 1, 2, 3);
    frame = renderer.frame(kRendererView);
    EXPECT_EQ(frame->texture, renderer.hoverOverrideTexture);
    // The square preview fits by min(1000 / 100, 800 / 100) = 8, not by the 0.5 of the texture
    // beneath it.
    EXPECT_FLOAT_EQ(frame->vertices[3].position[0], 100 * 8 * 1.5f / 1000 + ox);
    EXPECT_FLOAT_EQ(frame->vertices[3].position[1], 100 * 8 * 1.5f / 800 + oy);
}

TEST(MetalFullscreenRenderer, RotationIsOneUndoStepNamedRotateAndLogsTheOrientation) {
    test::UndoHookScope hooks;
    std::vector<std::shared_ptr<test::RecordingTransaction>> opened;
    SidecarUndoHook::setBeginTransaction([&](const std::string& name) {
        opened.push_back(std::make_shared<test::RecordingTransaction>(name));
        return opened.back();
    });
    test::RecordedRotations rotations;
    // Requests are only recorded, so the test decides when and how each one completes.
    MetalFullscreenRenderer renderer(rotations.writer());

    // Nothing shown: nothing happens, no transaction.
    renderer.rotateBy(1);
    EXPECT_TRUE(rotations.requests.empty());
    EXPECT_TRUE(opened.empty());

    // A URL is enough for a rotation; no texture is set here.
    renderer.currentImageURL = "/photos/a.jpg";
    renderer.rotateBy(1);
    renderer.rotateBy(-1);
    ASSERT_EQ(rotations.requests.size(), 2u);
    EXPECT_EQ(rotations.requests[0].quarterTurns, 1);
    EXPECT_EQ(rotations.requests[1].quarterTurns, -1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]->name, "Rotate");
    // The writer receives the very transaction opened for the step, so its work belongs to that
    // step.
    EXPECT_EQ(rotations.requests[0].transaction, opened[0]);

    const auto lines = test::bufferedLogLines([&] {
        // A single quarter turn is logged as Orientation 6, the standard value for 90 degrees
        // clockwise.
        rotations.requests[0].completion(XMPOrientation{false, 1});
        rotations.requests[1].completion(XMPWriterError(XMPWriteError::failedToWrite()));
    });
    // Committed also after the failure.
    EXPECT_EQ(opened[0]->finishes(), 1);
    EXPECT_EQ(opened[1]->finishes(), 1);
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has("🔄 XMP rotation: a.jpg → tiff:Orientation 6"));
    EXPECT_TRUE(has("❌ Error rotating image: " + XMPWriterError(XMPWriteError::failedToWrite()).description()));
}

}  // namespace
}  // namespace vt
