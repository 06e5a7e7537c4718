// SPDX-License-Identifier: GPL-3.0-or-later
#include "../GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Drives a real grid view, shown at 1000 by 400 points, through Qt events and checks three
// results: the state of its core, the calls the delegate records and the pixels it paints. Input
// events are sent synchronously, so scroll offset and thumbnail size can be read straight after
// them. Frames instead wait on the main queue, so tests drain it before they look at the current
// frame. Time comes from a manual clock that moves only when a test advances it.
class PBSkiaGridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        view = std::make_unique<PBSkiaGridView>(nullptr, options());
        // The delegate is attached before the view is shown and resized, so the layout those steps
        // cause is recorded for the tests.
        view->setDelegate(delegate);
        view->show();
        view->resize(1000, 400);
        // Frames are drawn only once the window system shows the window.
        QCoreApplication::processEvents();
    }

    static GridThumbnails::Options options() {
        GridThumbnails::Options o;
        o.budgetBytes = std::int64_t(1) << 30;
        return o;
    }

    // The angle is in eighths of a degree, so 120 is one notch of a common wheel. The helper takes
    // the angle first, while Qt's constructor takes the pixel delta first.
    void wheel(QPoint angle, QPoint pixels, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(500, 200), QPointF(500, 200), pixels, angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    }

    // Allows two levels per channel and ignores alpha. It adds its own failure with both colours
    // in hex, as the caller's EXPECT_TRUE would show only false.
    static bool near(QRgb a, QRgb b) {
        const bool close = std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
                           std::abs(qBlue(a) - qBlue(b)) <= 2;
        if (!close) ADD_FAILURE() << std::hex << a << " is not " << b;
        return close;
    }

    // Takes points and scales them to the image's own pixels: at a device pixel ratio of 2, point
    // (112, 112) reads pixel (224, 224).
    QRgb pixel(const QImage& image, double x, double y) const {
        const double scale = image.devicePixelRatio();
        return image.pixel(int(std::lround(x * scale)), int(std::lround(y * scale)));
    }

    // Members are destroyed in reverse order, so the view goes first and the manual clock outlives
    // it.
    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::unique_ptr<PBSkiaGridView> view;
};

TEST_F(PBSkiaGridViewTest, ResizingLaysTheGridOut) {
    EXPECT_EQ(view->core().viewWidth(), 1000);
    // Three cells with their gaps take 12 + 3 × 292 = 888 points; a fourth would need 1180.
    EXPECT_EQ(view->core().columns(), 3) << "280-point cells";
    ASSERT_FALSE(delegate->callsOf("layout").empty());
    EXPECT_EQ(delegate->callsOf("layout").back(), "layout 12.00 400.00 3");
    EXPECT_EQ(view->renderBackendName(), "qpainter");
    EXPECT_EQ(PBSkiaGridView::minimumThumbnailSize, 50);
    EXPECT_EQ(PBSkiaGridView::maximumThumbnailSize, 1024);
}

TEST_F(PBSkiaGridViewTest, WheelScrollsAndModifiedWheelZooms) {
    view->core().setItems(test::gridItems(300));
    delegate->calls.clear();
    // The wheel step is a setting of the whole application, so it is saved here and put back
    // below. The checks in between are EXPECTs, which do not leave the test early and skip that.
    const int desktopLines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(3);
    // One notch down: the desktop's wheel step of three lines, a line being a row of 280 + 12
    // points.
    wheel({0, -120}, {}, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(view->core().scrollOffset(), 876);
    wheel({0, -40}, {}, Qt::NoModifier);  // a free-spinning wheel's third of a notch: one row
    EXPECT_DOUBLE_EQ(view->core().scrollOffset(), 1168);
    wheel({}, {0, -25}, Qt::NoModifier);  // a touchpad's precise points
    EXPECT_DOUBLE_EQ(view->core().scrollOffset(), 1193);
    EXPECT_EQ(delegate->callsOf("scroll").size(), 3u);
    // Smaller cells, a smaller step: two rows of 100.3 + 12 points, in whole points.
    view->core().setThumbnailSize(100.3);
    QApplication::setWheelScrollLines(2);
    wheel({0, 120}, {}, Qt::NoModifier);
    // 2 × 112.3 is 224.6, which rounds to 225.
    EXPECT_DOUBLE_EQ(view->core().scrollOffset(), 1193 - 225);
    QApplication::setWheelScrollLines(desktopLines);
    view->core().setThumbnailSize(280);

    wheel({0, 120}, {}, Qt::ControlModifier);  // ⌘ and a notch: zoom in by e^0.04
    EXPECT_NEAR(view->core().thumbnailSize(), 280 * std::exp(0.04), 1e-9);
    wheel({120, 0}, {}, Qt::AltModifier);  // ⌥ turns the wheel sideways on some platforms
    // Zoom steps multiply, so two notches give e^0.04 × e^0.04 = e^0.08.
    EXPECT_NEAR(view->core().thumbnailSize(), 280 * std::exp(0.08), 1e-9);
    // The size was also set twice directly; only the two wheel zooms count as reported changes.
    EXPECT_EQ(delegate->callsOf("size").size(), 2u);
}

TEST_F(PBSkiaGridViewTest, PinchZoomsAtTheGesture) {
    view->core().setItems(test::gridItems(100));
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 50),
                              QPointF(100, 50), QPointF(100, 50), 0.25, QPointF(), 1);
    QApplication::sendEvent(view.get(), &pinch);
    // The gesture's value is a relative change: 280 × (1 + 0.25) = 350.
    EXPECT_DOUBLE_EQ(view->core().thumbnailSize(), 350);
    EXPECT_TRUE(view->core().thumbnails().userIsInteracting());
}

TEST_F(PBSkiaGridViewTest, PaintsTheThumbnailFittedAndTurned) {
    auto items = test::gridItems(2);
    view->core().setItems(items);
    view->core().setThumbnailSize(200);
    clock.advance(1.1);
    // A wide thumbnail with a pending clockwise quarter turn stands upright in cell 0, whose
    // inner square is 192 points wide around (112, 112): 128 wide and 192 high.
    view->core().setThumbnail(test::solidPicture(300, 200, 220, 30, 30), items[0]->url(), 256);
    clock.advance(0.1);
    view->core().noteRotationForURL(items[0]->url(), 1);
    platform::MainQueue::drain();
    ASSERT_EQ(view->currentFrame().cells.size(), 2u);
    ASSERT_TRUE(view->currentFrame().cells[0].image);
    EXPECT_EQ(view->currentFrame().cells[0].quarterTurns, 1);

    const QImage shot = view->grab().toImage();
    const QRgb red = qRgb(220, 30, 30);
    const QRgb background = qRgb(0x1A, 0x1A, 0x1A);
    EXPECT_TRUE(near(pixel(shot, 112, 112), red));
    // The turned picture reaches 96 points above and below the centre but only 64 to each side, so
    // a point 80 away is inside vertically and outside horizontally.
    EXPECT_TRUE(near(pixel(shot, 112, 112 + 80), red)) << "tall after the turn";
    EXPECT_TRUE(near(pixel(shot, 112 + 80, 112), background)) << "narrow after the turn";
    // Cells lie 200 + 12 points apart, so the centre of cell 1 is at 112 + 212 = 324.
    EXPECT_TRUE(near(pixel(shot, 324, 112), qRgb(0x24, 0x24, 0x24))) << "cell 1 has no thumbnail: the placeholder";
    EXPECT_TRUE(near(pixel(shot, 600, 300), background));
}

TEST_F(PBSkiaGridViewTest, OneFramePerTurnAndNoneWhileHidden) {
    view->core().setItems(test::gridItems(10));
    // Delivers the frame that setItems asked for, so that it is not counted below.
    platform::MainQueue::drain();
    int frames = 0;
    // The view's own handler is kept and called from the counting one; without it the frames would
    // be counted but never reach currentFrame().
    auto show = view->core().onFrame;
    view->core().onFrame = [&](GridFrame frame) {
        ++frames;
        show(std::move(frame));
    };
    for (int i = 0; i < 5; ++i) view->core().setNeedsRender();
    view->core().setScrollOffset(20);
    view->core().setThumbnailSize(150);
    platform::MainQueue::drain();
    EXPECT_EQ(frames, 1) << "requests of one turn give one frame";

    view->hide();
    view->core().setItems(test::gridItems(3));
    platform::MainQueue::drain();
    EXPECT_EQ(frames, 1) << "no frame while hidden";
    // The view still holds the ten cells from before it was hidden, although the core already has
    // three items.
    EXPECT_EQ(view->currentFrame().cells.size(), 10u);

    // Shown again, the first paint brings the picture up to date.
    view->show();
    QCoreApplication::processEvents();
    view->grab();
    EXPECT_EQ(view->currentFrame().cells.size(), 3u);
}

}  // namespace
}  // namespace vt
