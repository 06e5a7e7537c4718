// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/ZUVEHSLCurveBody.h"
#include "Palettes/UI/ZUVEHSLCurveField.h"
#include "Palettes/UI/ZUVEHSLCurvesPaletteView.h"
#include "Palettes/UI/ZUVEPaletteDragSurface.h"
#include "support/UITestApplication.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using Events = std::vector<std::string>;

// What an editor window bound to the palette receives.
struct Owner {
    // Calls in order of arrival: "begin", then "live" for each write, then "commit". The written
    // values are not kept.
    Events events;
    // The callbacks hold this Owner's address, so it must stay in place while the model can still
    // call them.
    void attach(ZUVEHSLCurvesVM& vm) {
        vm.attach([this] { events.push_back("begin"); }, [this](const std::vector<float>&) { events.push_back("live"); },
                  [this] { events.push_back("commit"); });
    }
};

// Pointer reports of a surface, in order.
struct Reports {
    std::vector<std::string> log;
    void attach(ZUVEPaletteDragSurface& s) {
        // Builds one handler per event kind. The inner lambda copies the Reports pointer and the
        // label, so it stays usable after note itself is gone.
        auto note = [this](const char* what) {
            return [this, what](QPointF p) {
                // int() cuts off fractions, so the tests use whole-number positions to get exact
                // text.
                log.push_back(std::string(what) + " " + std::to_string(int(p.x())) + "," + std::to_string(int(p.y())));
            };
        };
        s.onDown = note("down");
        s.onDrag = note("drag");
        s.onUp = note("up");
        s.onDoubleClick = note("double");
        s.onRightClick = note("right");
    }
};

// A real double-click: press, release, the second press as a double-click, release.
void doubleClick(QWidget* w, QPoint p) {
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

// A window that remembers right presses that reach it (the default right-button way).
struct Host : QWidget {
    int rightPresses = 0;
    // The base class is not called, so presses of any button end here, but only right ones are
    // counted.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) ++rightPresses;
    }
};

// Checks curve editing at two levels. The first tests look at the drag surface alone: Reports logs
// what it passes on and Host counts the right presses it lets through. The others use Palette,
// which joins a model, a recording Owner and a visible view, so a mouse event travels from the
// surface through the view to the model and returns as begin, live and commit events. Tests that
// prepare points through the model call settle() and clear the events first, so that the log holds
// only the edit under test.
class HSLCurveEditingTest : public testing::Test {
protected:
    void SetUp() override { test::uiTestApplication(); }
};

TEST_F(HSLCurveEditingTest, TheSurfaceReportsEachPressDragAndReleaseOnceInItsOwnPoints) {
    Host host;
    host.setGeometry(100, 100, 300, 200);
    auto* surface = new ZUVEPaletteDragSurface(&host);
    // The offset from the host's corner shows that reports use the surface's own coordinates: a
    // press at (0, 1) is (20, 31) in the host.
    surface->setGeometry(20, 30, 200, 100);
    Reports reports;
    reports.attach(*surface);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The press monitor is there as long as the surface sits in a window; the drag monitor exists
    // only between a press and its release.
    EXPECT_TRUE(surface->hasPressMonitor());
    EXPECT_FALSE(surface->hasDragMonitor());

    // QTest takes a null point, (0, 0), to mean the widget's centre, so this press uses (0, 1) and
    // the corner itself is tested further down with hand-made events.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(0, 1));
    EXPECT_TRUE(surface->hasDragMonitor());
    QTest::mouseMove(surface, QPoint(10, 5));
    QTest::mouseMove(surface, QPoint(250, -40));  // far outside: the drag goes on
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(250, -40));
    EXPECT_FALSE(surface->hasDragMonitor());
    EXPECT_EQ(reports.log, (std::vector<std::string>{"down 0,1", "drag 10,5", "drag 250,-40", "up 250,-40"}));

    // A double-click reports its first click as a click and its second only as a double-click.
    reports.log.clear();
    doubleClick(surface, QPoint(40, 50));
    EXPECT_EQ(reports.log, (std::vector<std::string>{"down 40,50", "up 40,50", "double 40,50"}));
    EXPECT_FALSE(surface->hasDragMonitor());

    reports.log.clear();
    // The surface handles the right press itself, so the host behind it must not count one.
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(7, 8));
    EXPECT_EQ(reports.log, (std::vector<std::string>{"right 7,8"}));
    EXPECT_EQ(host.rightPresses, 0);

    // The top-left corner is (0, 0).
    reports.log.clear();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: left is held after the press and
        // nothing after the release.
        QMouseEvent event(type, QPointF(0, 0), QPointF(surface->mapToGlobal(QPoint(0, 0))), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &event);
    }
    EXPECT_EQ(reports.log, (std::vector<std::string>{"down 0,0", "up 0,0"}));

    // A press elsewhere in the window is not the surface's.
    reports.log.clear();
    // The surface covers x 20 to 219 and y 30 to 129 of the host, so (250, 180) lies outside in
    // both directions.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(250, 180));
    EXPECT_TRUE(reports.log.empty());
}

TEST_F(HSLCurveEditingTest, DisabledOrWithoutARightClickHandlerTheRightPressTakesItsNormalWay) {
    Host host;
    host.setGeometry(100, 100, 300, 200);
    auto* surface = new ZUVEPaletteDragSurface(&host);
    surface->setGeometry(0, 0, 200, 100);
    Reports reports;
    reports.attach(*surface);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // This is the surface's own flag. Left clicks and double-clicks are then not reported, and the
    // right press goes on to the host.
    surface->enabled = false;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(10, 10));
    doubleClick(surface, QPoint(10, 10));
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(reports.log.empty());
    EXPECT_EQ(host.rightPresses, 1);

    surface->enabled = true;
    // Even while enabled, a surface with no right-click handler passes the press on, which takes
    // the host's count from one to two.
    surface->onRightClick = nullptr;
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(host.rightPresses, 2);
}

TEST_F(HSLCurveEditingTest, MovingTheSurfaceLeavesOneMonitorAndASurfaceOnItsOwnUsesItsOwnHandling) {
    Host first, second;
    auto* surface = new ZUVEPaletteDragSurface(&first);
    surface->setGeometry(0, 0, 100, 100);
    // Starts a drag and leaves it open, so that the change of parent happens in the middle of it.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(5, 5));
    surface->setParent(&second);
    EXPECT_TRUE(surface->hasPressMonitor());
    EXPECT_FALSE(surface->hasDragMonitor()) << "moving ends the monitored drag";
    // Without a parent the surface is a window itself and has no press monitor; its reports must
    // then come from its own event handling.
    surface->setParent(nullptr);
    EXPECT_FALSE(surface->hasPressMonitor());

    Reports reports;
    reports.attach(*surface);
    // Changing a widget's parent hides it, so it has to be shown again.
    surface->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(surface));
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseMove(surface, QPoint(6, 8));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(reports.log, (std::vector<std::string>{"down 3,4", "drag 6,8", "up 6,8"}));
    // No parent owns the surface any more, so the test deletes it.
    delete surface;
}

// The palette view on a model of its own, shown, with its curve surface 444 × 170.
struct Palette {
    // The view refers to this model, so the model is declared first: it is built before the view
    // and destroyed after it.
    ZUVEHSLCurvesVM vm;
    Owner owner;
    ZUVEHSLCurvesPaletteView view{vm};
    // Owned by the view; this is just a shortcut to it.
    ZUVEPaletteDragSurface* surface = nullptr;

    Palette() {
        owner.attach(vm);
        view.move(50, 50);
        view.show();
        surface = view.curveSurface();
    }
    void press(QPoint p) { QTest::mousePress(surface, Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(surface, p); }
    void release(QPoint p) { QTest::mouseRelease(surface, Qt::LeftButton, {}, p); }
    // Gives the curve of the mode now chosen, so its result changes with the mode.
    const std::vector<PBHSLCurvePoint>& points() const { return vm.currentCurve(); }
};

TEST_F(HSLCurveEditingTest, APressAddsOrPicksAPointAndOnlyARealChangeIsAGesture) {
    Palette palette;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette.view));
    // Positions in these tests rest on this size: x is the pointer's x / 444 and y is 1 - pointer
    // y / 170, so (222, 85) is the point (0.5, 0.5).
    ASSERT_EQ(palette.surface->size(), QSize(444, 170));

    palette.press({222, 85});
    EXPECT_EQ(palette.points(), (std::vector<PBHSLCurvePoint>{{0.5, 0.5}}));
    EXPECT_EQ(*palette.vm.selected, 0);
    EXPECT_TRUE(palette.vm.gestureOpen);
    palette.release({222, 85});
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit"}));

    // Within 12 points the nearest point is picked, the earlier one on a tie; no edit, no
    // gesture. Exactly 12 points away is not within.
    palette.vm.addPoint(0.5, 0.5);   // the same place as point 0
    palette.vm.addPoint(0.52, 0.5);  // at x 230.88
    // Ends the gesture that addPoint() opened; otherwise its commit could land in the cleared log.
    palette.vm.settle();
    palette.owner.events.clear();
    palette.vm.selected.set(std::nullopt);
    // Points 0 and 1 are both 4 away and point 2 is 12.88 away, so the tie goes to index 0.
    palette.press({218, 85});
    palette.release({218, 85});
    EXPECT_EQ(*palette.vm.selected, 0);
    // Point 2 is 1.88 away and the other two are 7 away, so distance decides before order.
    palette.press({229, 85});
    palette.release({229, 85});
    EXPECT_EQ(*palette.vm.selected, 2);
    EXPECT_EQ(palette.points().size(), 3u);
    EXPECT_EQ(palette.owner.events, Events{});
    // Points 0 and 1 are exactly 12 away and point 2 about 14.9, so none is picked and a new point
    // is added. It takes index 3 although its x is below point 2's: new points go at the end,
    // unsorted.
    palette.press({222, 97});
    palette.release({222, 97});
    EXPECT_EQ(palette.points().size(), 4u);
    EXPECT_EQ(*palette.vm.selected, 3);
}

TEST_F(HSLCurveEditingTest, TheDeadZoneThenTheDragFollowsThePointerFromWhereItLeftIt) {
    Palette palette;
    palette.vm.addPoint(0.5, 0.5);
    palette.vm.settle();
    palette.owner.events.clear();
    palette.press({222, 85});
    palette.move({227, 85});  // 5 points: nothing
    EXPECT_EQ(palette.owner.events, Events{});
    palette.move({232, 85});  // 10 points: engaged here, without a jump
    EXPECT_EQ(palette.points()[0], (PBHSLCurvePoint{0.5, 0.5}));
    // Counted from (232, 85), where the drag engaged, not from the press: 44 / 444 to the right
    // and 17 / 170 = 0.1 up.
    palette.move({232 + 44, 85 - 17});
    EXPECT_NEAR(palette.points()[0].x, 0.5 + 44.0 / 444, 1e-12);
    EXPECT_NEAR(palette.points()[0].y, 0.6, 1e-12);
    palette.release({276, 68});
    // The engaging move opens the gesture and writes once even though the point has not moved; the
    // pick and the 5-point move write nothing.
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "live", "commit"}));
}

TEST_F(HSLCurveEditingTest, DraggingFarOutsideRemovesThePointAndTheReleaseCommitsIt) {
    Palette palette;
    palette.vm.addPoint(0.1, 0.5);
    palette.vm.settle();
    palette.owner.events.clear();
    // The point lies at x = 0.1 × 444 = 44.4, so this press picks it instead of adding another.
    palette.press({44, 85});
    palette.move({20, 85});
    // The drag engaged at 20, so the point would be at 44.4 - 48 = -3.6 and is held at x = 0.
    palette.move({-28, 85});  // 28 outside: still there, pinned at the edge
    ASSERT_EQ(palette.points().size(), 1u);
    EXPECT_EQ(palette.points()[0].x, 0.0);
    palette.move({-29, 85});
    EXPECT_TRUE(palette.points().empty());
    palette.move({100, 85});  // later drags of this press do nothing
    EXPECT_TRUE(palette.points().empty());
    palette.release({100, 85});
    // The live writes are the engaging move, the pinned move and the removal, all in one gesture.
    // The move back inside adds none.
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "live", "live", "commit"}));
}

TEST_F(HSLCurveEditingTest, DoubleClicksRemoveAndRightClicksNeutralise) {
    Palette palette;
    // On empty space: the first click adds a point, the double-click removes it again.
    doubleClick(palette.surface, QPoint(100, 40));
    EXPECT_TRUE(palette.points().empty());
    // Two complete gestures: the first click's release already committed the added point, so
    // removing it is an edit of its own.
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit", "begin", "live", "commit"}));

    // On a point: removed, and a later selected index moves down by one.
    for (double x : {0.2, 0.5, 0.8}) palette.vm.addPoint(x, 0.9);
    palette.vm.settle();
    palette.vm.selected.set(2);
    palette.owner.events.clear();
    // y = 17 is 0.9 on the curve and x = 222 is 0.5, which hits the middle point, index 1.
    doubleClick(palette.surface, QPoint(222, 17));
    EXPECT_EQ(palette.points(), (std::vector<PBHSLCurvePoint>{{0.2, 0.9}, {0.8, 0.9}}));
    EXPECT_FALSE(*palette.vm.selected) << "its first click picked the removed point";
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit"})) << "its first click picked it only";

    palette.owner.events.clear();
    // The points lie near x 89 and 355 at y 17, so no point is within reach, and a right click on
    // empty space edits nothing.
    QTest::mouseClick(palette.surface, Qt::RightButton, {}, QPoint(300, 100));
    EXPECT_EQ(palette.owner.events, Events{});
    // 0.8 × 444 = 355.2, so this hits the last point. Its y goes back to the neutral 0.5 and its x
    // stays.
    QTest::mouseClick(palette.surface, Qt::RightButton, {}, QPoint(355, 17));
    EXPECT_EQ(palette.points()[1], (PBHSLCurvePoint{0.8, 0.5}));
    EXPECT_EQ(*palette.vm.selected, 1);
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit"}));
}

TEST_F(HSLCurveEditingTest, WithoutABoundWindowEditsStayInThePalette) {
    Palette palette;
    // Replaces the Owner's callbacks with null ones: edits must still reach the model, and the
    // release must still close the gesture.
    palette.vm.attach(nullptr, nullptr, nullptr);
    palette.press({222, 85});
    palette.move({222, 60});
    palette.move({222, 40});
    palette.release({222, 40});
    ASSERT_EQ(palette.points().size(), 1u);
    EXPECT_GT(palette.points()[0].y, 0.5);
    EXPECT_FALSE(palette.vm.gestureOpen);
    EXPECT_EQ(palette.owner.events, Events{});
}

TEST_F(HSLCurveEditingTest, TheControlsFollowTheModelAndTheirCommandsAreWholeEdits) {
    Palette palette;
    ZUVEHSLCurvesPaletteView& view = palette.view;
    EXPECT_EQ(view.titleLabel()->text(), "Curves - Hue Vs Hue");
    // With no point selected, the number field is disabled and empty.
    EXPECT_FALSE(view.inputField()->isEnabled());
    EXPECT_TRUE(view.inputField()->text().isEmpty());
    EXPECT_FALSE(view.deleteButton()->isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_FALSE(view.expandButton()->isEnabled());
    EXPECT_FALSE(view.eyedropperButton()->isEnabled());
    EXPECT_EQ(view.modeButton(1)->text(), QString::fromUtf8("H\u00B7S"));
    EXPECT_EQ(view.modeButton(1)->toolTip(), "Hue Vs Sat");
    EXPECT_EQ(view.quickPointButtons().size(), 6u);

    // A quick point: one whole edit, selected, fields filled.
    view.modeButton(1)->click();
    view.quickPointButtons()[0]->click();
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit"}));
    EXPECT_EQ(view.inputField()->text(), "0.00");
    // The neutral height 0.5 reads as 1.00 in this mode.
    EXPECT_EQ(view.outputField()->text(), "1.00");
    EXPECT_TRUE(view.deleteButton()->isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled()) << "a neutral point";

    // Typed entry with a decimal comma; letters are kept until the shown value changes.
    view.inputField()->selectAll();
    QTest::keyClicks(view.inputField(), QStringLiteral("12,5"));
    QTest::keyClick(view.inputField(), Qt::Key_Return);
    // Hue is typed in degrees and stored as a fraction of the circle: 12.5 / 360 is about 0.0347.
    EXPECT_NEAR(palette.points()[0].x, 12.5 / 360, 1e-12);
    EXPECT_EQ(view.inputField()->text(), "12.50");
    view.outputField()->selectAll();
    QTest::keyClicks(view.outputField(), QStringLiteral("abc"));
    QTest::keyClick(view.outputField(), Qt::Key_Return);
    EXPECT_EQ(view.outputField()->text(), "abc");
    // Text that is not a number leaves the point unchanged.
    EXPECT_EQ(palette.points()[0].y, 0.5);
    view.outputField()->selectAll();
    QTest::keyClicks(view.outputField(), QStringLiteral("3"));
    QTest::keyClick(view.outputField(), Qt::Key_Return);
    // 3 is above the range of this field, so the entry is limited to 2.00 and shown that way.
    EXPECT_EQ(view.outputField()->text(), "2.00");
    EXPECT_TRUE(view.resetButton()->isEnabled());

    // Another mode: no selection, its own title, labels and quick points.
    view.modeButton(4)->click();
    EXPECT_FALSE(*palette.vm.selected);
    EXPECT_EQ(view.titleLabel()->text(), "Curves - Sat Vs Sat");
    EXPECT_EQ(view.inputLabel()->text(), "Input Sat");
    EXPECT_EQ(view.outputLabel()->text(), "Output Sat");
    EXPECT_TRUE(view.quickPointButtons().empty());
    EXPECT_TRUE(view.modeButton(4)->isChecked());
    EXPECT_FALSE(view.modeButton(1)->isChecked());
    EXPECT_EQ(view.resetCurveButton()->toolTip(), "Reset the Sat Vs Sat curve");
    view.modeButton(3)->click();
    ASSERT_EQ(view.quickPointButtons().size(), 2u);
    EXPECT_EQ(view.quickPointButtons()[1]->toolTip(), "Add a point at white");

    // "Reset All Curves" from the menu and the Reset button empty every curve at once.
    palette.owner.events.clear();
    ASSERT_EQ(view.moreMenu()->actions().size(), 1);
    EXPECT_EQ(view.moreMenu()->actions()[0]->text(), "Reset All Curves");
    view.moreMenu()->actions()[0]->trigger();
    // Curve 1 was edited earlier while mode 3 is shown now, so this proves that the command
    // reaches beyond the visible curve.
    EXPECT_TRUE((*palette.vm.curves)[1].empty());
    EXPECT_EQ(palette.owner.events, (Events{"begin", "live", "commit"}));
    EXPECT_FALSE(view.resetButton()->isEnabled());
}

TEST_F(HSLCurveEditingTest, HidingThePaletteMidDragDeliversTheCommit) {
    Palette palette;
    palette.press({222, 85});
    palette.move({222, 60});
    EXPECT_TRUE(palette.vm.gestureOpen);
    // No release is sent: hiding must end the gesture itself, or the owner would be left with an
    // edit that was begun and never committed.
    palette.view.hide();
    EXPECT_EQ(palette.owner.events.back(), "commit");
    EXPECT_FALSE(palette.vm.gestureOpen);
}

}  // namespace
}  // namespace vt
