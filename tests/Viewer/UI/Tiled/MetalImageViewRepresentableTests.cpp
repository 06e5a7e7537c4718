// SPDX-License-Identifier: GPL-3.0-or-later
#include "../../Tiled/TiledTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Viewer/UI/Tiled/KeyHandlingImageMTKView.h"
#include "Viewer/UI/Tiled/MetalImageViewRepresentable.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace vt {
namespace {

using platform::MainQueue;
using Coordinator = MetalImageViewRepresentable::Coordinator;

// Tests the tiled viewer's front end: keys, pinches and drags change the renderer's transform, and
// a change of the image file replaces the renderer. The rig makes a real view from a representable
// whose decoder returns a fixed picture, then keeps the view's coordinator so that tests can call
// its handlers directly or send Qt events through the view. The transform belongs to the
// coordinator's current renderer, so it has to be looked up again after a rebuild. Notifications
// go to the rig's own centre and take effect once the main queue is drained.
struct FrontEndRig {
    explicit FrontEndRig(bool withDevice = true) {
        test::uiTestApplication();
        // The file has to exist so that it has a modification date to compare; its content is
        // never decoded, as the decoder below ignores the path.
        std::ofstream(dir / "photo.png") << "x";
        representable.imageDocument = test::documentWithLevels(test::halvingLevels(400, 300, 2), dir / "photo.png");
        // The representable gets pointers to members of the rig. They are declared before it and
        // before the view, so they outlive both, and the rig must not be moved.
        representable.fileModDate = &fileModDate;
        representable.rendererOptions.center = &center;
        // Without a device no renderer can be made. This and the decoder have to be set before
        // make().
        if (!withDevice) representable.rendererOptions.device = nullptr;
        const auto picture = test::positionPicture(400, 300);
        representable.rendererOptions.loader.decode = [picture](const std::filesystem::path&) -> Result<platform::Picture> {
            return picture;
        };
        view.reset(representable.make());
        view->resize(400, 300);
        coordinator = view->retainedCoordinator;
    }
    // Runs queued work while the members are still there, since a destructor's body comes before
    // their destruction.
    ~FrontEndRig() { MainQueue::drain(); }
    float& scale() { return coordinator->renderer->transform.scale; }

    test::TempDir dir;
    platform::NotificationCenter center;
    MetalImageViewRepresentable::FileModDateBinding fileModDate;
    MetalImageViewRepresentable representable;
    std::unique_ptr<KeyHandlingImageMTKView> view;
    std::shared_ptr<Coordinator> coordinator;
};

TEST(TiledViewerFrontEnd, CommandKeysZoomWithinLimits) {
    FrontEndRig rig;
    // scale() goes through the renderer's pointer, so a missing renderer has to end the test here.
    ASSERT_TRUE(rig.coordinator->renderer);
    struct Case { float from; int key; bool command; float to; };
    // A step multiplies or divides by 1.5 and is then held within 0.1 and 100: 80 would become 120
    // and stops at 100, 0.12 would become 0.08 and stops at 0.1. Plus counts as Equal, and without
    // Command nothing changes.
    for (const Case& c : std::initializer_list<Case>{{80, Qt::Key_Equal, true, 100},
                                                     {0.12f, Qt::Key_Minus, true, 0.1f},
                                                     {0.1f, Qt::Key_Equal, true, 0.15f},
                                                     {0.15f, Qt::Key_Plus, true, 0.225f},
                                                     {3, Qt::Key_Minus, true, 2},
                                                     {1, Qt::Key_Equal, false, 1},
                                                     {1, Qt::Key_A, true, 1}}) {
        rig.scale() = c.from;
        rig.coordinator->handleKey(c.key, c.command, rig.view.get());
        EXPECT_FLOAT_EQ(rig.scale(), c.to) << "from " << c.from << " key " << c.key;
    }
    // Through the view: Ctrl stands for Command.
    rig.scale() = 2;
    QTest::keyClick(rig.view.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(rig.scale(), 3);
    QTest::keyClick(rig.view.get(), Qt::Key_Equal);
    EXPECT_FLOAT_EQ(rig.scale(), 3);
}

TEST(TiledViewerFrontEnd, PinchIsLimitedToTheScaleRange) {
    FrontEndRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float from; double magnification; float to; };
    // The scale is multiplied by 1 + magnification, then limited: 80 x 1.875 = 150 stops at 100,
    // and 0.5 x 0.1 = 0.05 stops at 0.1. NaN compares false with both limits, so a plain clamp
    // would let it through; it has to end at 0.1.
    for (const Case& c : std::initializer_list<Case>{{80, 0.875, 100}, {0.5f, -0.9, 0.1f}, {2, 0.5, 3}, {nan, 0.5, 0.1f}}) {
        rig.scale() = c.from;
        rig.coordinator->handleMagnification(c.magnification, rig.view.get());
        EXPECT_FLOAT_EQ(rig.scale(), c.to) << c.from << " x (1 + " << c.magnification << ")";
    }
}

TEST(TiledViewerFrontEnd, PanMovesTheTranslationWithThePointer) {
    FrontEndRig rig;
    // Starting away from zero shows that the drag adds to the translation and does not replace it.
    rig.coordinator->renderer->transform.translation = {10, 10};
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, rig.view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(rig.view.get(), &event);
    };
    // 50 points right and 20 up, in two steps; view coordinates grow downwards.
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {150, 80}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {150, 80}, Qt::LeftButton, Qt::NoButton);
    // Each move must add just its own step, (20, 10) and then (30, 10). Adding the distance from
    // the press every time would count the first step twice and give x = 80.
    EXPECT_EQ(rig.coordinator->renderer->transform.translation, (ImageTransform::Point{60, 30}));

    // Only the primary button pans.
    send(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(rig.coordinator->renderer->transform.translation, (ImageTransform::Point{60, 30}));
}

TEST(TiledViewerFrontEnd, WithoutARendererGesturesAndKeysDoNothing) {
    FrontEndRig rig(false);
    EXPECT_FALSE(rig.coordinator->renderer);
    // False tells the caller that the key was not used. The calls after it have no result to
    // check; the test is that they get by without a renderer.
    EXPECT_FALSE(rig.coordinator->handleKey(Qt::Key_Equal, true, rig.view.get()));
    rig.coordinator->handleMagnification(1, rig.view.get());
    rig.coordinator->handlePan(PanGestureState::changed, 5, 5, rig.view.get());
    rig.view->show();
    rig.view->grab();  // draws the clear colour only
}

TEST(TiledViewerFrontEnd, RebuildsTheRendererWhenItsFileChanged) {
    FrontEndRig rig;
    rig.view->show();
    // Holding the old renderer keeps its address in use, so the new one cannot land on it and pass
    // for the same object.
    const auto first = rig.coordinator->renderer;
    rig.center.post("CacheInvalidated", nullptr, {{"imageURL", Value(rig.dir / "other.png")}});
    // The reaction comes through the main queue, so without this drain the check for an unchanged
    // renderer would prove nothing.
    MainQueue::drain();
    EXPECT_EQ(rig.coordinator->renderer, first);
    EXPECT_FALSE(rig.fileModDate.get().has_value());

    rig.center.post("CacheInvalidated", nullptr, {{"imageURL", Value(rig.dir / "photo.png")}});
    MainQueue::drain();
    ASSERT_TRUE(rig.coordinator->renderer);
    EXPECT_NE(rig.coordinator->renderer, first);
    // A new cache as well, so tiles of the old file content cannot be drawn.
    EXPECT_NE(rig.coordinator->renderer->tileCache(), first->tileCache());
    EXPECT_EQ(rig.fileModDate.get(), platform::modificationDate(rig.dir / "photo.png"));
    // The new renderer is fitted to the view at once.
    EXPECT_EQ(rig.coordinator->renderer->viewportSize(), (ViewportSize{400, 300}));
}

}  // namespace
}  // namespace vt
