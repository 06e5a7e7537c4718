// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PBColorWheelsPalette.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBToolboxPalette.h"
#include "Palettes/UI/ZUVEColorWheelColumn.h"
#include "Palettes/UI/ZUVEColorWheelFace.h"
#include "Palettes/UI/ZUVEColorWheelsPaletteView.h"
#include "Palettes/UI/ZUVEHSLCurvesPaletteView.h"
#include "Palettes/UI/ZUVEPaletteDragSurface.h"
#include "PaletteTestMouse.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// Drives the palette panels and their views the way an editor window does, and checks both the
// edits that come back and when the panels show. The palette tests bind an Editor through
// attach(), which installs callbacks and shows the palette if it is wanted; drag() then sends
// mouse events to a surface, the model turns them into values, and these return through
// writeValues into the editor's log. The toolbox and wheel face tests bind their callbacks
// directly. Saved visibility and frames live in shared user defaults, so the fixture resets them
// before each test.
class EditorPalettesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets need an application object, so this runs before a test body builds one.
        test::uiTestApplication();
        platform::UserDefaults::resetStandardForTesting();
    }
    // As a fixture member it is in place before SetUp and outlives the palettes declared in a test
    // body.
    test::ManualClockScope clock;
};

// A stand-in for an editor window controller and its edit view's values.
struct Editor : QObject {
    QWidget window;
    std::vector<float> values;
    // Records the order of calls: "undo step" opens a gesture, "live" is an uncommitted write,
    // "persist" a committed one.
    std::vector<std::string> log;

    // A true show sets wantsVisible, but false does not clear it. So attach(palette, false) shows
    // a palette that is still wanted and leaves a closed one hidden, as when a window becomes key.
    template <class Shell>
    void attach(Shell& shell, bool show) {
        shell.owner = this;
        shell.readValues = [this] { return values; };
        shell.beginGesture = [this] { log.push_back("undo step"); };
        shell.writeValues = [this](const std::vector<float>& v, bool commit) {
            values = v;
            log.push_back(commit ? "persist" : "live");
        };
        shell.connectModel();
        if (show) shell.wantsVisible = true;
        // A palette that stays hidden has its callbacks bound, but the editor's values are not
        // loaded into its model here.
        if (!shell.wantsVisible) return;
        shell.show(&window);
        shell.model().load(shell.readValues());
    }
};

// Sends a press and one move but no release, so the gesture is still open on return and the caller
// decides how it ends.
void drag(QWidget* surface, QPoint from, QPoint to) {
    test::sendMouseAt(surface, QEvent::MouseButtonPress, surface->mapToGlobal(from));
    // No button causes a move, hence NoButton; the held left button goes in the argument after it
    // and makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(surface->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &move);
}

TEST_F(EditorPalettesTest, ClosingTheColourPaletteMidDragCommitsOnceAndKeepsItClosed) {
    ZUVEColorWheelsVM model;
    PBColorWheelsPalette palette(model);
    Editor editor;
    editor.window.setGeometry(0, 60, 780, 600);
    editor.window.show();
    editor.values = std::vector<float>(19, 0.0f);
    editor.attach(palette, true);
    ASSERT_TRUE(palette.panel());
    EXPECT_TRUE(palette.panel()->isVisible());
    EXPECT_EQ(palette.panel()->windowTitle(), "Color Grading");
    // First show: at the bottom centre of the window's visible part.
    const QRect window = editor.window.frameGeometry();
    const QRect panel = palette.panel()->geometry();
    // Halving an odd difference in width leaves half a point, which a whole-number panel position
    // cannot hold, hence the tolerance.
    EXPECT_NEAR(panel.x(), window.x() + (window.width() - panel.width()) / 2.0, 1.0);
    EXPECT_EQ(palette.panel()->geometry().bottom(), window.bottom() - 12);

    auto* view = palette.panel()->findChild<ZUVEColorWheelsPaletteView*>();
    ASSERT_TRUE(view);
    ZUVEPaletteDragSurface* puck = view->column(0)->face()->puckArea();
    drag(puck, QPoint(52, 52), QPoint(74, 52));  // 22 points right: x 0.5
    EXPECT_EQ((*model.wheels)[0].x, 0.5);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"undo step", "live"}));

    // The button is still down here, so closing has to end the open gesture itself; one "persist"
    // follows the "live" write.
    palette.closeByUser();
    EXPECT_EQ(editor.log, (std::vector<std::string>{"undo step", "live", "persist"}));
    EXPECT_FLOAT_EQ(editor.values[0], 0.5f);
    EXPECT_FALSE(palette.panel()->isVisible());
    clock.advance(1.0);
    EXPECT_EQ(editor.log.size(), 3u) << "the timer finds nothing to commit";

    // The window becomes key again: attached, but not shown.
    editor.attach(palette, false);
    EXPECT_FALSE(palette.panel()->isVisible());
    // Closing hides the panel but does not unbind the editor: the model still reports a photo,
    // unlike after detach().
    EXPECT_TRUE(*model.isPhoto);
}

TEST_F(EditorPalettesTest, ThePaletteFollowsTheKeyWindowAndKeepsItsSavedFrame) {
    ZUVEColorWheelsVM model;
    PBColorWheelsPalette palette(model);
    Editor first, second;
    // One value is enough, because only the first wheel's x is read. 0.25 and -0.5 are exact as
    // float and double, so plain equality works below.
    first.values = std::vector<float>{0.25f};
    second.values = std::vector<float>{-0.5f};
    first.window.setGeometry(0, 0, 500, 500);
    second.window.setGeometry(100, 100, 600, 600);
    first.window.show();
    second.window.show();
    first.attach(palette, true);
    EXPECT_EQ((*model.wheels)[0].x, 0.25);
    palette.panel()->move(20, 30);

    palette.hideForOwner(&second);
    EXPECT_TRUE(palette.panel()->isVisible()) << "only the owner hides it";
    // This hides the panel without clearing wantsVisible, which is why attaching the second editor
    // with show = false brings it back.
    palette.hideForOwner(&first);
    EXPECT_FALSE(palette.panel()->isVisible());
    second.attach(palette, false);
    EXPECT_TRUE(palette.panel()->isVisible());
    EXPECT_EQ((*model.wheels)[0].x, -0.5) << "the key window's values";
    // The panel stays where it was moved, although the second window has another place and size.
    EXPECT_EQ(palette.panel()->pos(), QPoint(20, 30));

    // A second palette object finds the saved frame and is not placed again.
    ZUVEColorWheelsVM otherModel;
    PBColorWheelsPalette again(otherModel);
    second.attach(again, true);
    EXPECT_EQ(again.panel()->pos(), QPoint(20, 30));

    // Detaching an editor that is no longer the owner has no effect; only the current owner's
    // detach clears the binding, the wish to be visible and the model's photo state.
    palette.detach(&first);
    EXPECT_TRUE(palette.owner);
    palette.detach(&second);
    EXPECT_FALSE(palette.owner);
    EXPECT_FALSE(palette.wantsVisible);
    EXPECT_FALSE(*model.isPhoto);
    EXPECT_EQ(*model.statusNote, "No image");
}

TEST_F(EditorPalettesTest, HSLCurveDragIsOneGestureEndedByTheRelease) {
    ZUVEHSLCurvesVM model;
    PBHSLCurvesPalette palette(model);
    Editor editor;
    editor.window.setGeometry(0, 0, 700, 600);
    editor.window.show();
    editor.attach(palette, true);
    EXPECT_EQ(palette.panel()->windowTitle(), "HSL Curves");
    const QRect window = editor.window.frameGeometry();
    EXPECT_EQ(palette.panel()->geometry().right(), window.right() - 12);
    EXPECT_EQ(palette.panel()->y(), window.y() + 12);

    auto* view = palette.panel()->findChild<ZUVEHSLCurvesPaletteView*>();
    ASSERT_TRUE(view);
    ZUVEPaletteDragSurface* surface = view->curveSurface();
    const QSize size = surface->size();
    ASSERT_GT(size.width(), 100);
    // The point starts moving where the pointer leaves the 8-point dead zone.
    const int x = size.width() / 2, y = size.height() / 2;
    // The press at the centre adds a point at (0.5, 0.5). The move goes 10 points up, past the
    // dead zone, and engages the drag without shifting the point.
    drag(surface, QPoint(x, y), QPoint(x, y - 10));
    // A quarter of the height further up, counted from where the drag engaged, takes y from 0.5 to
    // 0.75. The 0.01 tolerance below absorbs the whole-number halving of the size.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y - 10 - size.height() / 4.0),
                     QPointF(surface->mapToGlobal(QPointF(x, y - 10 - size.height() / 4.0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &move);
    test::sendMouseAt(surface, QEvent::MouseButtonRelease, surface->mapToGlobal(move.position().toPoint()));
    // The three live writes are the added point, the engaging move and the second move. The
    // release adds only the commit.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"undo step", "live", "live", "live", "persist"}));
    ASSERT_EQ(model.currentCurve().size(), 1u);
    EXPECT_NEAR(model.currentCurve()[0].y, 0.75, 0.01);
    EXPECT_EQ(editor.values.size(), 1u + 2u + 5u);
}

TEST_F(EditorPalettesTest, ToolboxArmsToolsFollowsTheActiveToolAndStaysClosedOnceClosed) {
    PBToolboxPalette toolbox;
    QObject controller;
    std::string active = "crop";
    std::vector<std::string> armed;
    // The toolbox takes its owner and callbacks directly. The owner serves as an identity, so a
    // bare QObject will do.
    toolbox.owner = &controller;
    toolbox.activeToolProvider = [&] { return active; };
    // Changing active here mimics a controller that accepts the tool, so the provider returns the
    // new id when the selection is next read.
    toolbox.pickTool = [&](const std::string& id) {
        armed.push_back(id);
        active = id;
    };
    QWidget window;
    window.setGeometry(100, 100, 600, 500);
    window.show();
    toolbox.show(&window);
    toolbox.syncSelection();
    ASSERT_TRUE(toolbox.panel());
    EXPECT_EQ(toolbox.panel()->size(), QSize(56, 226));
    // Beside the window where the screen has room, top-aligned with its content.
    EXPECT_EQ(toolbox.panel()->pos(), QPoint(window.frameGeometry().left() - 12 - 56, window.geometry().top()));

    const auto& buttons = toolbox.buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_TRUE(buttons[2]->isSelectedTool);
    EXPECT_EQ(buttons[3]->toolTip(), "Straighten (L)");
    EXPECT_EQ(buttons[3]->objectName(), "pb.tool.straighten");
    EXPECT_EQ(buttons[2]->accessibilityValue(), "selected");
    EXPECT_EQ(buttons[3]->accessibilityValue(), "");
    // The click goes through pickTool, and the selection then moves from crop to zoom without a
    // syncSelection() call from the test.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(armed, (std::vector<std::string>{"zoom"}));
    EXPECT_TRUE(buttons[1]->isSelectedTool);
    EXPECT_FALSE(buttons[2]->isSelectedTool);
    active = "nothing";
    // The toolbox cannot see the captured string change, so it must be told to ask the provider
    // again. An id that matches no button clears the selection.
    toolbox.syncSelection();
    for (auto* b : buttons) EXPECT_FALSE(b->isSelectedTool);

    // Closed with its button or with Escape, it is remembered as unwanted and later shows keep
    // it hidden; only an absent choice counts as wanted again.
    QTest::mouseClick(toolbox.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(toolbox.panel()->isVisible());
    // This needs a stored false: an absent entry would not compare equal to it.
    EXPECT_EQ(platform::UserDefaults::standard().optionalBool("PBPaletteVisible.Tools"), false);
    toolbox.show(&window);
    EXPECT_FALSE(toolbox.panel()->isVisible());

    platform::UserDefaults::standard().remove("PBPaletteVisible.Tools");
    toolbox.show(&window);
    ASSERT_TRUE(toolbox.panel()->isVisible());
    QTest::keyClick(toolbox.panel(), Qt::Key_Escape);
    EXPECT_FALSE(toolbox.panel()->isVisible());
    EXPECT_EQ(platform::UserDefaults::standard().optionalBool("PBPaletteVisible.Tools"), false);
    toolbox.show(&window);
    EXPECT_FALSE(toolbox.panel()->isVisible());

    // The callbacks capture locals of this test by reference, so detaching has to drop them along
    // with the owner.
    toolbox.detach(&controller);
    EXPECT_FALSE(toolbox.owner);
    EXPECT_FALSE(toolbox.pickTool);
}

TEST_F(EditorPalettesTest, WheelFaceDrawsTheBarsForTheAttachedState) {
    ZUVEColorWheelsVM model;
    ZUVEColorWheelsPaletteView view(model);
    // The view is never shown, so it gets its size here; the pixel positions below depend on that
    // layout.
    view.resize(view.sizeHint());
    ZUVEColorWheelFace* face = view.column(0)->face();
    EXPECT_FALSE(view.resetButton()->isEnabled()) << "neutral";
    EXPECT_FALSE(view.isEnabled()) << "no owner";
    // Detached: the saturation bar is grey.
    QImage image = face->grab().toImage();
    QColor bar = image.pixelColor(148, 20);
    EXPECT_EQ(bar.red(), bar.blue());

    // Empty callbacks are enough to count as bound, which enables the view and colours the bar.
    model.attach([] {}, [](const std::vector<float>&) {}, [] {});
    // This is a copy; the change reaches the model through setWheel().
    auto wheel = (*model.wheels)[0];
    wheel.x = 0;
    wheel.y = 1;  // straight up: red
    model.setWheel(0, wheel);
    image = face->grab().toImage();
    bar = image.pixelColor(148, 20);
    EXPECT_GT(bar.red(), bar.blue() + 60);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.resetButton()->isEnabled());
    // The puck sits at (80, 26): its white ring crosses (80, 26 − 5.5).
    EXPECT_GT(image.pixelColor(80, 20).lightness(), 200);
    EXPECT_EQ(view.findChild<QPushButton*>("zuve.colorwheels.reset"), view.resetButton());
    EXPECT_TRUE(view.findChild<QWidget*>("zuve.colorwheels.resetwheel.3"));
}

}  // namespace
}  // namespace vt
