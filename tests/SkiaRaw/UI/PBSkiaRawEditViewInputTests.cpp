// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Undo/UndoManager.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace vt {
namespace {

// Drives the view with the events the window system sends, buttons and repeats included.
struct InputFixture : ::testing::Test {
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::unique_ptr<PBSkiaRawEditView> view;
    int commits = 0;
    int closes = 0;
    // The buttons that are down at present. mouse() updates this so that each event carries a
    // state matching the ones sent before it.
    Qt::MouseButtons held;

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        backend->files["/a.dng"] = {true, true, false, 600, 400, "Cam"};
        view = std::make_unique<PBSkiaRawEditView>("/a.dng", std::nullopt, backend);
        view->resize(1400, 900);
        view->show();
        platform::MainQueue::drain();
        // The callbacks are set after the first drain, so the counters start at 0 with the photo
        // already open.
        view->onAdjustmentsChanged = [this] { ++commits; };
        view->onClose = [this] { ++closes; };
        view->setUndoManagerProvider([this] { return undo; });
    }
    void TearDown() override { view.reset(); }

    PBRawLayout layout() { return view->currentLayout(); }
    QPointF previewCentre() {
        const PBRawRect p = layout().previewRect;
        return {(p.left + p.right) / 2.0, (p.top + p.bottom) / 2.0};
    }
    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        // The button is added before a press is built and taken out before a release is built,
        // because Qt reports the buttons as they are after the event. A move names no changed
        // button but passes on the held ones.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) held |= button;
        if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(button);
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    void press(QPointF at, Qt::KeyboardModifiers mods = {}) { mouse(QEvent::MouseButtonPress, at, mods); }
    void drag(QPointF at) { mouse(QEvent::MouseMove, at); }
    void release(QPointF at, Qt::KeyboardModifiers mods = {}) { mouse(QEvent::MouseButtonRelease, at, mods); }
    // repeat marks an event as auto-repeat, which the view must tell apart from a real press or
    // release.
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        QKeyEvent e(type, k, mods, QString(), repeat);
        QApplication::sendEvent(view.get(), &e);
    }
    void tapKey(int k, Qt::KeyboardModifiers mods = {}) {
        key(QEvent::KeyPress, k, mods);
        key(QEvent::KeyRelease, k, mods);
    }
    static QPointF centreOf(const PBRawRect& r) { return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0}; }
};

TEST_F(InputFixture, ASliderDragCommitsOnceAtRelease) {
    const PBRawRect track = layout().sliderTracks[0];
    const float y = (track.top + track.bottom) / 2;
    press({track.left + track.width() * 0.6, y});
    for (int i = 1; i <= 8; ++i) drag({track.left + track.width() * (0.6 + 0.03 * i), y});
    EXPECT_EQ(commits, 0);
    // The drag ended at 0.84 of the track, right of the middle, so the value is above 0 while
    // still uncommitted.
    EXPECT_GT(view->adjustmentValues()[0], 0);
    release({track.left + track.width() * 0.85, y});
    EXPECT_EQ(commits, 1);

    // A double click sets the default and commits at once.
    mouse(QEvent::MouseButtonDblClick, {track.left + track.width() * 0.9, y});
    EXPECT_EQ(view->adjustmentValues()[0], 0);
    EXPECT_EQ(commits, 2);
    // The release that ends the double click must not commit a second time, as the value was
    // already committed on the press.
    release({track.left + track.width() * 0.9, y});
    EXPECT_EQ(commits, 2);
}

TEST_F(InputFixture, AReleaseOffThePressedButtonDoesNothing) {
    // A value other than the default makes it visible if the reset button fires by mistake.
    view->setSliderValue(0, 1.5f);
    // Wheel notches over the panel scroll it to the end, where "Reset all" is.
    const QPointF overPanel = centreOf(layout().viewportRect);
    // An angle of 120 is one notch of an ordinary wheel. Forty of them are meant to go past the
    // end, where the scroll stops.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent e(overPanel, view->mapToGlobal(overPanel), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }
    EXPECT_GT(view->panelScroll(), 0);
    const PBRawLayout l = layout();
    // The button has to lie inside the scrolled viewport, or the press below would miss it and
    // prove nothing.
    ASSERT_TRUE(l.viewportRect.contains(centreOf(l.resetButton).x(), centreOf(l.resetButton).y()));
    press(centreOf(l.resetButton));
    EXPECT_EQ(view->pressedButton(), 1);
    // Press and release are on different buttons, so neither may act: the slider keeps its value
    // and the view is not closed.
    release(centreOf(l.cancelButton));
    EXPECT_EQ(view->pressedButton(), 0);
    EXPECT_FLOAT_EQ(view->adjustmentValues()[0], 1.5f);
    EXPECT_EQ(closes, 0);

    // Option on "LUT domain" steps backwards, wrapping.
    ASSERT_TRUE(l.viewportRect.contains(centreOf(l.lutDomainRow).x(), centreOf(l.lutDomainRow).y()));
    press(centreOf(l.lutDomainRow));
    // Alt is given with the release alone, so it is the modifiers at that moment that choose the
    // direction. One step back from domain 0 wraps round to 3.
    release(centreOf(l.lutDomainRow), Qt::AltModifier);
    EXPECT_EQ(view->lutDomain(), 3);
    EXPECT_EQ(commits, 1);
}

TEST_F(InputFixture, TappingSpaceClosesHoldingItPans) {
    // Held long enough to auto-repeat: X11 sends release and press pairs flagged as repeats.
    key(QEvent::KeyPress, Qt::Key_Space);
    for (int i = 0; i < 4; ++i) {
        key(QEvent::KeyRelease, Qt::Key_Space, {}, true);
        key(QEvent::KeyPress, Qt::Key_Space, {}, true);
    }
    // A repeat release taken for a real one would have cleared this flag and closed the view
    // already.
    EXPECT_TRUE(view->spaceHeld());
    EXPECT_EQ(closes, 0);
    // How long the key was down does not matter. With no pan in between, the first real release
    // closes the view, and closes it once.
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(closes, 1);

    // Held to pan the image: no close.
    view->setZoomAndPan(2, 0, 0);
    key(QEvent::KeyPress, Qt::Key_Space);
    const QPointF c = previewCentre();
    press(c);
    EXPECT_TRUE(view->spacePanning());
    drag(c + QPointF(30, 10));
    release(c + QPointF(30, 10));
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(closes, 1);
    // The pan follows the pointer point for point, even at zoom 2: it is measured in view points,
    // not in image pixels.
    EXPECT_FLOAT_EQ(view->panX(), 30);
    EXPECT_FLOAT_EQ(view->panY(), 10);
}

TEST_F(InputFixture, PanningStopsAtTheClamp) {
    const PBRawLayout l = layout();
    const QPointF c = previewCentre();
    press(c);  // the pan tool is armed from the start
    drag(c + QPointF(5000, 0));
    release(c + QPointF(5000, 0));
    const double fit = RawCamera::fitScale(l.previewRect, 600, 400);
    const double s = fit * 600, p = l.previewRect.width();
    // The image can be moved until a quarter of the smaller width, its own or that of the preview,
    // is still in sight. Centred at pan 0, it overlaps the preview by (s + p) / 2 - pan. With s =
    // p = 800 the limit would be 800 - 200 = 600.
    EXPECT_NEAR(view->panX(), 0.5 * (s + p) - 0.25 * std::min(s, p), 0.01);
}

TEST_F(InputFixture, HoldingZScrubZoomsAboutThePress) {
    key(QEvent::KeyPress, Qt::Key_Z);
    EXPECT_EQ(view->activeToolID(), "zoom");
    const QPointF c = previewCentre();
    press(c);
    EXPECT_TRUE(view->scrubActive());
    drag(c + QPointF(2, 0));
    EXPECT_FLOAT_EQ(view->zoom(), 1) << "under 3 points is not a scrub yet";
    // The zoom factor is exp(dx / 100), with dx measured from the press. Moving by 100 * ln 2,
    // about 69 points, therefore doubles it.
    drag(c + QPointF(100 * std::log(2.0), 0));
    EXPECT_NEAR(view->zoom(), 2, 1e-3);
    release(c + QPointF(100 * std::log(2.0), 0));
    EXPECT_NEAR(view->zoom(), 2, 1e-3) << "a moved scrub is no click";
    key(QEvent::KeyRelease, Qt::Key_Z);
    // Z lends the zoom tool while it is held, and letting go brings back the tool that was active
    // before.
    EXPECT_EQ(view->activeToolID(), "pan");

    // A short press with Z held is a click: Option zooms out to fit.
    key(QEvent::KeyPress, Qt::Key_Z);
    press(c);
    // Two points stay under the scrub threshold, so the release still counts as a click. The zoom
    // is 2 here from the scrub before.
    drag(c + QPointF(2, 0));
    release(c + QPointF(2, 0), Qt::AltModifier);
    EXPECT_FLOAT_EQ(view->zoom(), 1);
    key(QEvent::KeyRelease, Qt::Key_Z);
}

TEST_F(InputFixture, CommandZeroAnimatesBackToFit) {
    // A manual clock lets the test stop at exact points of the animation. It is uninstalled at the
    // end so that later tests do not inherit it.
    auto clock = std::make_shared<platform::ManualClock>();
    platform::Clock::install(clock);
    view->setZoomAndPan(4, 50, -20);
    tapKey(Qt::Key_0, Qt::ControlModifier);
    // The clock has not moved yet, so the view must still show the starting zoom.
    EXPECT_FLOAT_EQ(view->zoom(), 4) << "the target never flashes up";
    platform::MainQueue::advanceAndDrain(platform::Duration(0.14));
    // Halfway through an ease-out with a cubic curve the progress is 1 - 0.5^3 = 0.875. The zoom
    // moves by ratio and not by difference, so from 4 to 1 it stands at 4 * 0.25^0.875, about
    // 1.19.
    const double e = 1 - std::pow(0.5, 3);
    EXPECT_NEAR(view->zoom(), 4 * std::pow(0.25, e), 0.15);
    EXPECT_GT(view->zoom(), 1);
    platform::MainQueue::advanceAndDrain(platform::Duration(0.3));
    // Well past the end the values are compared exactly: the last step has to land on the target
    // and not just near it.
    EXPECT_EQ(view->zoom(), 1);
    EXPECT_EQ(view->panX(), 0);
    EXPECT_EQ(view->panY(), 0);
    EXPECT_FALSE(view->camAnimating());

    // A press cancels a running animation where it is.
    view->setZoomAndPan(4, 0, 0);
    tapKey(Qt::Key_0, Qt::ControlModifier);
    platform::MainQueue::advanceAndDrain(platform::Duration(0.05));
    press(centreOf(layout().resetButton));
    // The release is off the button that was pressed, so nothing is reset. The press alone has to
    // stop the animation.
    release(centreOf(layout().footerRect));
    const float stopped = view->zoom();
    // Half a second more would have finished the animation, so an unchanged zoom shows that it was
    // really cancelled.
    platform::MainQueue::advanceAndDrain(platform::Duration(0.5));
    EXPECT_EQ(view->zoom(), stopped);
    EXPECT_GT(stopped, 1);
    platform::Clock::install(nullptr);
}

TEST_F(InputFixture, CropHandlesClampAndCommitsUndoAndRedo) {
    std::vector<std::string> tools;
    view->onToolChanged = [&](const std::string& t) { tools.push_back(t); };
    tapKey(Qt::Key_C);
    ASSERT_TRUE(view->cropMode());
    EXPECT_EQ(tools, std::vector<std::string>{"crop"});
    const PBRawRect r = view->cropRectInView(layout());
    // The left edge dragged past the right edge stops 0.05 short of it.
    const QPointF leftEdge(r.left, (r.top + r.bottom) / 2);
    press(leftEdge);
    // Handle 7 is the left edge of the frame, and handle 8 further down is its inside, which moves
    // the frame as a whole.
    EXPECT_EQ(view->cropHandle(), 7);
    drag(leftEdge + QPointF(5000, 0));
    release(leftEdge + QPointF(5000, 0));
    // The frame keeps at least 0.05 of the width, so with the right edge at 1 the left one stops
    // at 1 - 0.05 = 0.95.
    EXPECT_NEAR(view->editedCrop().left, 0.95f, 1e-5);
    EXPECT_EQ(view->crop(), NormalizedCrop{}) << "nothing committed before Return";
    // Moving the frame past the top stops flush and keeps the size.
    const QPointF inside((r.right * 0.97 + r.left * 0.03), (r.top + r.bottom) / 2);
    press(inside);
    EXPECT_EQ(view->cropHandle(), 8);
    drag(inside + QPointF(0, -5000));
    release(inside + QPointF(0, -5000));
    // The frame already has the full height, so the upward drag must leave it at 0 to 1 and not
    // push or shrink it.
    EXPECT_NEAR(view->editedCrop().top, 0, 1e-6);
    EXPECT_NEAR(view->editedCrop().bottom, 1, 1e-6);

    tapKey(Qt::Key_Return);
    EXPECT_FALSE(view->cropMode());
    // Return copies the edited crop into the committed one, as a single commit and a single undo
    // step.
    EXPECT_NEAR(view->crop().left, 0.95f, 1e-5);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(undo->undoActionName(), "Crop");
    tapKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->crop(), NormalizedCrop{});
    // Undo and redo change the photo as much as the edit did, so each of them counts as a commit
    // of its own.
    EXPECT_EQ(commits, 2);
    tapKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(view->crop().left, 0.95f, 1e-5);
    EXPECT_EQ(commits, 3);
    platform::MainQueue::drain();
    // The crop keeps 0.05 of a 600 pixel wide raster, which is 30 pixels.
    EXPECT_EQ(view->workingImages().fullRaster->width(), 30) << "the working raster is re-derived";

    // Escape discards an edit.
    view->armTool("crop");
    const PBRawRect r2 = view->cropRectInView(layout());
    press({r2.right, (r2.top + r2.bottom) / 2});
    drag({r2.right - 5, (r2.top + r2.bottom) / 2});
    release({r2.right - 5, (r2.top + r2.bottom) / 2});
    tapKey(Qt::Key_Escape);
    EXPECT_FALSE(view->cropMode());
    // The edited crop falls back to the committed one, not to the full frame: the left edge stays
    // at 0.95 and the 5 point drag on the right is gone.
    EXPECT_NEAR(view->editedCrop().left, 0.95f, 1e-5);
    EXPECT_FLOAT_EQ(view->editedCrop().right, 1);
    // In crop mode Escape leaves the mode and must not close the view as well.
    EXPECT_EQ(closes, 0);
}

TEST_F(InputFixture, DraggingOutsideTheCropFrameTurnsTheImage) {
    view->armTool("crop");
    const PBRawRect r = view->cropRectInView(layout());
    const QPointF centre((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    // The press must be outside the frame but still on the preview, as the assertion below makes
    // sure, since inside the frame it would move the crop instead.
    const QPointF start(r.right + 20, centre.y());
    ASSERT_TRUE(layout().previewRect.contains(start.x(), start.y()));
    const std::size_t steps = undo->undoCount();
    // Out and back to where it began: nothing changes.
    press(start);
    EXPECT_TRUE(view->cropRotating());
    drag(start + QPointF(0, 40));
    drag(start);
    release(start);
    EXPECT_FALSE(view->cropRotating());
    EXPECT_EQ(view->straightenDeg(), 0);
    // A drag that ends with no change in angle leaves no undo step behind.
    EXPECT_EQ(undo->undoCount(), steps);
    // A quarter turn stops at 45°.
    press(start);
    // The pointer goes from right of the centre to straight below it, which is 90 degrees and
    // twice what is allowed.
    drag(QPointF(centre.x(), centre.y() + 200));
    EXPECT_FLOAT_EQ(view->cropRotationTotalDeg(), 45);
    release(QPointF(centre.x(), centre.y() + 200));
    EXPECT_FLOAT_EQ(view->straightenDeg(), 45);
    EXPECT_EQ(undo->undoActionName(), "Straighten");
    // The single commit comes from this second turn, so the one that went out and back made none.
    EXPECT_EQ(commits, 1);
}

TEST_F(InputFixture, CropModeDrawsItsHandlesAndDimsTheOutside) {
    view->setCrop(0.25f, 0.25f, 0.75f, 0.75f);
    // Waits for the raster of the new crop before crop mode asks for a preview of the whole photo.
    platform::MainQueue::drain();
    view->armTool("crop");
    platform::MainQueue::drain();
    ASSERT_TRUE(view->cropOverlayReady()) << "the uncropped preview arrived";
    view->renderNow();
    const PBRawRect r = view->cropRectInView(layout());
    const double k = view->backingScale();
    const QImage& frame = view->frame();
    // Setting the alpha bits leaves just the colour to compare. The corner of the crop has to show
    // the yellow of the handles.
    EXPECT_EQ(frame.pixel(static_cast<int>(r.left * k), static_cast<int>(r.top * k)) | 0xff000000u, 0xffffcc00u);
    // Both samples are at the same height and 20 points either side of the left edge, so the
    // picture under them differs little and the gap in brightness comes from the dimming.
    const QRgb inside = frame.pixel(static_cast<int>((r.left + 20) * k), static_cast<int>((r.top + 20) * k));
    const QRgb outside = frame.pixel(static_cast<int>((r.left - 20) * k), static_cast<int>((r.top + 20) * k));
    EXPECT_LT(qGray(outside), qGray(inside)) << "outside the crop is dimmed";
}

// A photo opened with a crop, put in crop mode before the uncropped preview exists (the
// full raster still decoding, or the preview still being made from it): no frame is drawn
// meanwhile, since the shown image is the cropped one and any frame would sit in the wrong
// place; then the frame sits on the stored crop of the whole photo and drags at once.
TEST_F(InputFixture, AStoredCropsFrameShowsOnlyWhereItBelongsAndDragsOnceShown) {
    backend->files["/b.dng"] = {true, true, false, 600, 400, "Cam"};
    const NormalizedCrop stored{0.25f, 0.2f, 0.75f, 0.8f};
    const PBRawRect preview = layout().previewRect;
    const double k = view->backingScale();
    // Draws a fresh frame and counts the pixels in the handle colour within the preview. Looking
    // at every second pixel in both directions is enough to tell whether a frame is there at all.
    const auto accentPixels = [&] {
        view->renderNow();
        const QImage& frame = view->frame();
        int n = 0;
        for (int y = int(preview.top * k); y < int(preview.bottom * k); y += 2)
            for (int x = int(preview.left * k); x < int(preview.right * k); x += 2)
                if ((frame.pixel(x, y) | 0xff000000u) == 0xffffcc00u) ++n;
        return n;
    };
    // Expects crop mode to be on and leaves it at the end, so it can run once for each of the two
    // situations below. A failed assertion in here returns from the lambda, not from the test.
    const auto checkFrameOnTheStoredCrop = [&] {
        ASSERT_TRUE(view->cropOverlayReady());
        EXPECT_GT(accentPixels(), 0);
        // The whole 600 × 400 photo fills the frame; the stored crop sits inside it.
        const PBRawRect photo = view->imageRectInPreview(preview, 600, 400);
        const QPointF topLeft(photo.left + 0.25 * photo.width(), photo.top + 0.2 * photo.height());
        const QPointF bottomRight(photo.left + 0.75 * photo.width(), photo.top + 0.8 * photo.height());
        const QImage& frame = view->frame();
        for (const QPointF& corner : {topLeft, bottomRight})
            EXPECT_EQ(frame.pixel(int(corner.x() * k), int(corner.y() * k)) | 0xff000000u, 0xffffcc00u)
                << corner.x() << ", " << corner.y();
        const QPointF inside = (topLeft + bottomRight) / 2;
        press(inside);
        drag(inside + QPointF(60, 0));
        release(inside + QPointF(60, 0));
        // A drag of 60 points moves the crop by 60 / photo.width() of the picture. The drag is
        // level, so the top edge stays at 0.2.
        EXPECT_NEAR(view->editedCrop().left, 0.25 + 60 / photo.width(), 1e-4);
        EXPECT_NEAR(view->editedCrop().top, 0.2, 1e-5);
        // Escape throws the drag away, so the second run starts from the stored crop again.
        tapKey(Qt::Key_Escape);
    };

    // The full raster is still decoding (held behind the half-size decode).
    backend->hold("/b.dng");
    view->loadURL("/b.dng");
    // From here on the decode is known to be stuck, so the checks below do not depend on timing.
    backend->waitUntilHeld();
    view->setCrop(stored.left, stored.top, stored.right, stored.bottom);  // as the sidecar asks
    tapKey(Qt::Key_C);
    // Runs what is ready on the main queue and no more. A drain would have to wait for the decode
    // that is being held back.
    platform::MainQueue::runPending();
    ASSERT_TRUE(view->cropMode());
    EXPECT_FALSE(view->cropOverlayReady());
    backend->release();
    platform::MainQueue::drain();
    checkFrameOnTheStoredCrop();

    // The full raster is there; the uncropped preview is being made.
    {
        // Keeps the decode queue busy for the length of this block, so the uncropped preview
        // cannot be finished. The block has to end before the drain below, which needs that queue
        // to move again.
        test::QueueHold busy(view->decodeQueue());
        tapKey(Qt::Key_C);
        platform::MainQueue::runPending();
        ASSERT_TRUE(view->cropMode());
        ASSERT_FALSE(view->cropOverlayReady());
        EXPECT_EQ(accentPixels(), 0) << "no frame before its geometry is known";
    }
    platform::MainQueue::drain();
    checkFrameOnTheStoredCrop();
}

// A photo whose full-size decode fails (no image reader fallback either) is edited on its
// half-size raster: crop fractions hold for a picture of any size, so a stored crop's frame
// sits where it belongs on that raster, can be dragged, and a committed edit re-derives the
// preview.
TEST_F(InputFixture, AStoredCropIsFramedAndEditedOnAPhotoThatDecodesAtHalfSizeOnly) {
    // The second flag is off, unlike for the other photos here, and with it the decode at full
    // size.
    backend->files["/h.dng"] = {true, false, false, 600, 400, "Cam"};
    const NormalizedCrop stored{0.25f, 0.2f, 0.75f, 0.8f};
    view->loadURL("/h.dng");
    view->setCrop(stored.left, stored.top, stored.right, stored.bottom);  // as the sidecar asks
    platform::MainQueue::drain();
    // Without a full raster, everything below has to work from the 300 by 200 picture.
    ASSERT_FALSE(view->workingImages().fullRaster);
    EXPECT_EQ(view->status(), "Full-res not available");
    ASSERT_TRUE(view->workingImages().displayImage);
    EXPECT_EQ(view->workingImages().displayImage->width(), 150) << "the stored crop of the 300 × 200 raster";

    tapKey(Qt::Key_C);
    platform::MainQueue::drain();
    ASSERT_TRUE(view->cropMode());
    ASSERT_TRUE(view->cropOverlayReady());
    view->renderNow();
    const PBRawRect preview = layout().previewRect;
    // Half of 600 by 400 has the same proportions, so it is fitted into the preview in the same
    // way and the crop fractions need no conversion.
    const PBRawRect photo = view->imageRectInPreview(preview, 300, 200);
    const double k = view->backingScale();
    const QPointF topLeft(photo.left + 0.25 * photo.width(), photo.top + 0.2 * photo.height());
    const QPointF bottomRight(photo.left + 0.75 * photo.width(), photo.top + 0.8 * photo.height());
    for (const QPointF& corner : {topLeft, bottomRight})
        EXPECT_EQ(view->frame().pixel(int(corner.x() * k), int(corner.y() * k)) | 0xff000000u, 0xffffcc00u)
            << "a handle on the stored crop at " << corner.x() << ", " << corner.y();

    // The left edge dragged 60 points to the right, then committed.
    const QPointF leftEdge(topLeft.x(), (topLeft.y() + bottomRight.y()) / 2);
    press(leftEdge);
    EXPECT_EQ(view->cropHandle(), 7);
    drag(leftEdge + QPointF(60, 0));
    release(leftEdge + QPointF(60, 0));
    const double left = 0.25 + 60 / photo.width();
    EXPECT_NEAR(view->editedCrop().left, left, 1e-4);
    // Loading and setting the stored crop may have counted as commits already, so the check is
    // against the number at this point.
    const int commitsBefore = commits;
    tapKey(Qt::Key_Return);
    EXPECT_FALSE(view->cropMode());
    EXPECT_NEAR(view->crop().left, left, 1e-4);
    EXPECT_EQ(commits, commitsBefore + 1);
    platform::MainQueue::drain();
    // The expected width is seldom a whole number of pixels, hence the tolerance of one.
    EXPECT_NEAR(view->workingImages().displayImage->width(), (0.75 - left) * 300, 1.0) << "the preview follows";
}

TEST_F(InputFixture, TheWheelZoomsOverTheImageAndPinchesStopAtTheFloor) {
    const QPointF c = previewCentre();
    // One notch of a plain mouse wheel: an angle of 120, no pixel distance and no scroll phase.
    // Over the image this zooms by exp(0.005), about half a percent.
    QWheelEvent line(c, view->mapToGlobal(c), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &line);
    EXPECT_NEAR(view->zoom(), std::exp(0.005), 1e-6);
    // A trackpad scroll without modifiers pans.
    QWheelEvent pixels(c, view->mapToGlobal(c), QPoint(7, -4), QPoint(0, -10), Qt::NoButton, {}, Qt::ScrollUpdate,
                       false);
    QApplication::sendEvent(view.get(), &pixels);
    // The pan takes the pixel distance of the event, (7, -4), and not its angle of (0, -10).
    EXPECT_FLOAT_EQ(view->panX(), 7);
    EXPECT_FLOAT_EQ(view->panY(), -4);
    view->setZoomAndPan(4, 0, 0);
    // A pinch of -0.97 asks for a factor of 1 - 0.97 = 0.03. The factor is held at 0.05, which
    // gives 4 * 0.05 = 0.2, and the zoom itself then stops at 0.5.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, c, c,
                              view->mapToGlobal(c), -0.97, QPointF());
    QApplication::sendEvent(view.get(), &pinch);
    EXPECT_NEAR(view->zoom(), 0.5f, 1e-6) << "4 × 0.05, held at the floor";
}

TEST_F(InputFixture, TheProbeReadsTheDevelopedPixelUnderThePointer) {
    const QPointF c = previewCentre();
    // A move with no button down is plain hovering, which is what fills the readout.
    mouse(QEvent::MouseMove, c, {}, Qt::NoButton);
    EXPECT_EQ(view->probePixel().rfind("R ", 0), 0u) << view->probePixel();
    EXPECT_NE(view->probePixel().find("  G "), std::string::npos);
    // Lower left, where the ramp is blue.
    const PBRawRect dst = view->imageRectInPreview(layout().previewRect, view->drawState().shownW,
                                                   view->drawState().shownH);
    mouse(QEvent::MouseMove, {dst.left + dst.width() * 0.2, dst.top + dst.height() * 0.8}, {}, Qt::NoButton);
    int r = 0, g = 0, b = 0, r0 = 0, g0 = 0, b0 = 0;
    // sscanf returns how many numbers it read, so 3 confirms the format and that r, g and b were
    // all set.
    ASSERT_EQ(std::sscanf(view->probePixel().c_str(), "R %d  G %d  B %d", &r, &g, &b), 3);
    EXPECT_GT(b, r + 40) << view->probePixel();
    // The readout follows the develop settings.
    mouse(QEvent::MouseMove, c, {}, Qt::NoButton);
    const std::string before = view->probePixel();
    view->setSliderValue(0, 2);
    // Moving by one point asks for a new reading while the ramp underneath hardly changes, so the
    // higher red comes from the raised exposure.
    mouse(QEvent::MouseMove, c + QPointF(1, 0), {}, Qt::NoButton);
    ASSERT_EQ(std::sscanf(view->probePixel().c_str(), "R %d  G %d  B %d", &r, &g, &b), 3);
    ASSERT_EQ(std::sscanf(before.c_str(), "R %d  G %d  B %d", &r0, &g0, &b0), 3);
    EXPECT_GT(r, r0);
    EXPECT_LT(g, std::min(r, b)) << "the ramp's low green";
    view->armTool("crop");
    mouse(QEvent::MouseMove, c, {}, Qt::NoButton);
    EXPECT_EQ(view->probePixel(), "") << "no readout in crop mode";
}

TEST_F(InputFixture, StraightenLinesLevelOrPlumbTheImage) {
    const struct {
        double degrees, length, expected;
    } cases[] = {{30, 100, -30}, {60, 100, 30}, {-80, 100, -10}, {30, 7, 0}};
    for (const auto& c : cases) {
        // Each case starts from 0, because a line corrects the angle already set, and the tool is
        // armed again because it switches off after one use.
        view->setStraightenDeg(0);
        view->armTool("straighten");
        const QPointF a = previewCentre();
        const double r = c.degrees * M_PI / 180;
        const QPointF b = a + QPointF(c.length * std::cos(r), c.length * std::sin(r));
        press(a);
        ASSERT_TRUE(view->lineActive());
        drag(b);
        release(b);
        EXPECT_FALSE(view->straightenMode()) << "the tool is used once";
        EXPECT_NEAR(view->straightenDeg(), c.expected, 0.02) << c.degrees;
    }
    view->setStraightenDeg(40);
    view->armTool("straighten");
    const QPointF a = previewCentre();
    press(a);
    // The line slopes by -0.5 radians, about -28.6 degrees, so it asks for 28.6 more on top of the
    // 40 already set. The sum of 68.6 is held at 45.
    drag(a + QPointF(100 * std::cos(-0.5), 100 * std::sin(-0.5)));
    release(a + QPointF(100 * std::cos(-0.5), 100 * std::sin(-0.5)));
    EXPECT_FLOAT_EQ(view->straightenDeg(), 45) << "clamped";
    EXPECT_EQ(undo->undoActionName(), "Straighten");
    tapKey(Qt::Key_Z, Qt::ControlModifier);
    // Undo goes back to the angle before the line was drawn, not to 0.
    EXPECT_FLOAT_EQ(view->straightenDeg(), 40);
}

TEST_F(InputFixture, ResetAllIsOneUndoStep) {
    view->setSliderValue(0, 1.25f);
    view->setSliderValue(3, 20);
    view->setCrop(0.1f, 0.1f, 0.9f, 0.8f);
    view->setStraightenDeg(3);
    // Taken after the four edits, so just the step added by the reset is counted.
    const std::size_t before = undo->undoCount();
    tapKey(Qt::Key_R);
    EXPECT_EQ(view->adjustmentValues()[0], 0);
    EXPECT_EQ(view->crop(), NormalizedCrop{});
    EXPECT_EQ(view->straightenDeg(), 0);
    // Sliders, crop and angle go back together, so a single undo below has to restore all of them.
    EXPECT_EQ(undo->undoCount(), before + 1);
    tapKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(view->adjustmentValues()[0], 1.25f);
    EXPECT_FLOAT_EQ(view->adjustmentValues()[3], 20);
    EXPECT_NEAR(view->crop().right, 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(view->straightenDeg(), 3);
    // Redo must apply the whole reset again, both the sliders and the angle.
    tapKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->adjustmentValues()[0], 0);
    EXPECT_EQ(view->straightenDeg(), 0);
}

}  // namespace
}  // namespace vt
