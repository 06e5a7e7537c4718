// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Viewer/UI/KeyHandlingFullscreenMTKView.h"
#include "Viewer/UI/MetalFullscreenViewWidget.h"
#include "Viewer/ViewerTestSupport.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

using platform::MainQueue;
using platform::Point;

// Drives the fullscreen view with synthetic mouse, wheel and key events and checks what reaches
// the renderer, the parent's zoom state, the rotation requests and the sidecar. SetUp puts a
// texture in the level store before the widget is built, shows the widget and drains the main
// queue, so tests start with the picture in place. Events go to the input view; zoom and pan are
// then read from the renderer behind the coordinator. TearDown destroys the widget first and
// drains afterwards, so queued work runs while the fixture's folder and services still exist.
class FullscreenViewInput : public test::ViewerFixture {
protected:
    void SetUp() override {
        test::uiTestApplication();
        image = photos / "a.jpg";
        // The file has to exist but cannot be decoded, so the picture on screen can come just from
        // the texture placed in memory below.
        test::writeFile(image, "not really an image");
        // The caches are shared by the whole process; a rating or label left by an earlier test
        // would otherwise be visible here.
        XMPSidecarManager::clearCaches();
        // A red picture of the view's shape: it fills the view at fit.
        levels->ram[{image, Resolution::small}] = test::solidTexture(500, 400, 255, 0, 0);
        // The menu test reads ratings back through this same object, so it is set before
        // services() is called for the widget.
        ratingService = &service;
        widget = std::make_unique<MetalFullscreenViewWidget>(parent.view(image), services());
        widget->resize(1000, 800);
        widget->show();
        MainQueue::drain();
        view = widget->inputView();
    }
    void TearDown() override {
        widget.reset();
        MainQueue::drain();
        XMPSidecarManager::clearCaches();
    }
    MetalFullscreenRenderer& renderer() { return *widget->coordinator().renderer(); }

    // Qt positions count from the top of the view.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = {}) {
        // Here button is the one that changed and buttons are those still held, so a move passes
        // NoButton with the held button, and a release passes NoButton as the held set. sendEvent
        // delivers before it returns, so results can be checked at once.
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void wheel(QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers) {
        // A wheel reports pixels, or an angle in eighths of a degree where 120 is one notch; the
        // tests fill in one and leave the other zero. The pointer is at the centre of the 1000 x
        // 800 view, so zooming there needs no pan.
        QWheelEvent event(QPointF(500, 400), view->mapToGlobal(QPointF(500, 400)), pixels, angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }
    QColor pixelAt(int x, int y) { return view->grab().toImage().pixelColor(x, y); }

    test::TempDir photos;
    std::filesystem::path image;
    XMPRatingService service;
    std::unique_ptr<MetalFullscreenViewWidget> widget;
    KeyHandlingFullscreenMTKView* view = nullptr;
};

TEST_F(FullscreenViewInput, ClicksZoomAtThePointerAndADoubleClickResets) {
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(700, 300));
    // A plain click doubles the zoom and keeps the clicked point still. The pointer is (200, 100)
    // from the centre, and doubling would push that point out by as much again, hence a pan of
    // (-200, -100).
    EXPECT_EQ(renderer().zoom, 2);
    // 300 from the top of 800 is 500 from the bottom: 100 above the centre.
    EXPECT_EQ(renderer().pan, (Point{-200, -100}));
    EXPECT_EQ(parent.zoomScale, 2);
    EXPECT_TRUE(parent.isZoomed);

    QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, QPoint(700, 300));
    EXPECT_EQ(renderer().zoom, 1);

    // Press, release, the double-click press, release: zoom in, then back to fit.
    renderer().zoom = 3;
    send(QEvent::MouseButtonPress, {600, 300}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {600, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(renderer().zoom, 6);
    send(QEvent::MouseButtonDblClick, {600, 300}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {600, 300}, Qt::LeftButton, Qt::NoButton);
    // Starting from 3 makes the outcomes differ: a second doubling would give 12 and a halving 3,
    // so 1 can only be the reset.
    EXPECT_EQ(renderer().zoom, 1);
    EXPECT_EQ(renderer().pan, (Point{0, 0}));
    EXPECT_FALSE(parent.isZoomed);
}

TEST_F(FullscreenViewInput, LeftDragScrubsAndMiddleDragPans) {
    send(QEvent::MouseButtonPress, {500, 400}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {550, 380}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {600, 380}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {600, 380}, Qt::LeftButton, Qt::NoButton);
    // The zoom is multiplied by exp(dx / 100). The two moves of 50 points give exp(0.5) twice,
    // which is e; the 20 points of vertical movement have no effect.
    EXPECT_NEAR(renderer().zoom, std::exp(1.0), 1e-12);
    EXPECT_NEAR(parent.zoomScale, std::exp(1.0), 1e-12);

    // The scrub may have moved the pan, so the middle drag is measured against the value it left.
    const Point before = renderer().pan;
    send(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
    send(QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, {130, 90}, Qt::MiddleButton, Qt::NoButton);
    // 30 right and 10 up on screen.
    EXPECT_EQ(renderer().pan, (Point{before.x + 30, before.y + 10}));
    EXPECT_NEAR(renderer().zoom, std::exp(1.0), 1e-12);
}

TEST_F(FullscreenViewInput, WheelZoomsWithControlAndPansWithout) {
    wheel(QPoint(0, 20), QPoint(0, 0), Qt::ControlModifier);
    // Twenty pixels multiply the zoom by exp(20 / 200).
    EXPECT_NEAR(renderer().zoom, std::exp(0.1), 1e-12);
    renderer().zoom = 4;
    wheel(QPoint(0, 0), QPoint(0, 120), Qt::ShiftModifier);  // one notch: ten points down
    EXPECT_EQ(renderer().pan, (Point{0, -10}));
    EXPECT_EQ(renderer().zoom, 4);
}

TEST_F(FullscreenViewInput, ControlBracketTurnsTheImageAndOtherKeysStayInTheView) {
    QTest::keyClick(view, Qt::Key_BracketRight, Qt::ControlModifier);
    // With Shift held the key arrives as a brace, which must turn the image just like the bracket.
    QTest::keyClick(view, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_BracketLeft, Qt::ControlModifier);
    // A bracket without Control and another key with Control must add no request, so three are
    // expected from five key presses.
    QTest::keyClick(view, Qt::Key_BracketRight);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(rotations.requests.size(), 3u);
    EXPECT_EQ(rotations.requests[0].quarterTurns, 1);
    EXPECT_EQ(rotations.requests[1].quarterTurns, 1);
    EXPECT_EQ(rotations.requests[2].quarterTurns, -1);
    EXPECT_EQ(rotations.requests[0].image, image);
}

TEST_F(FullscreenViewInput, DrawsThePictureFittedAndZoomedOverBlack) {
    // The 500 x 400 texture has the view's proportions, so at fit it reaches all four edges.
    EXPECT_EQ(pixelAt(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(pixelAt(990, 790), QColor(255, 0, 0));

    parent.zoomScale = 0.5;
    // Setting the parent's value alone does not reach the renderer; updateView carries it over.
    widget->updateView(parent.view(image));
    EXPECT_EQ(renderer().zoom, 0.5);
    EXPECT_EQ(pixelAt(500, 400), QColor(255, 0, 0));
    // At half zoom the picture covers (250, 200) to (750, 600). This point is 10 pixels outside
    // its corner and the next one 10 pixels inside.
    EXPECT_EQ(pixelAt(240, 190), QColor(0, 0, 0));
    EXPECT_EQ(pixelAt(260, 210), QColor(255, 0, 0));
}

TEST_F(FullscreenViewInput, ContextMenuChoicesWriteTheSidecar) {
    const std::optional<FullscreenContextMenu> model = widget->coordinator().makeContextMenu();
    ASSERT_TRUE(model);
    // The menu is made without a parent, so the unique_ptr has to delete it.
    std::unique_ptr<QMenu> menu(KeyHandlingFullscreenMTKView::makeMenu(
        *model, widget->coordinator().weak_from_this(), nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 10);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QString("★★★★"));
    // The picture has no rating yet, so this entry carries the check mark.
    EXPECT_TRUE(actions[7]->isChecked());  // "No Rating"
    QMenu* colours = actions[9]->menu();
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->actions().size(), 6);

    actions[4]->trigger();
    colours->actions()[1]->trigger();  // "Yellow"
    // The choices take effect through the main queue, so it is drained before the service is read.
    MainQueue::drain();
    EXPECT_EQ(service.rating(image), 4);
    EXPECT_EQ(service.label(image), "Yellow");
}

}  // namespace
}  // namespace vt
