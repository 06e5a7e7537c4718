// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteHeaderDragArea.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBPaletteResizeGrip.h"
#include "Palettes/UI/PaletteChromeConstruction.h"
#include "Palettes/UI/PaletteWindowPlacement.h"
#include "PaletteTestMouse.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// The offscreen platform has one 800 × 800 screen at the origin, all of it available, so
// a window at y (top down) is at 800 − y − height with the origin at the bottom left.
class PaletteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        // All positions expected below are worked out from this screen. A failed assertion here
        // skips the test's body, so another screen gives one clear failure.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    }

    // Returns the panel without showing it, so a test can place it first. With the default content
    // it is 300 by 235, the 200 of the content plus 35 of chrome. The minimum of 50 is
    // deliberately below the limit that the grip keeps.
    static std::unique_ptr<PBPalettePanel> makePalette(PBPaletteResize resize, const QString& autosaveName = {},
                                                       QSize contentSize = QSize(300, 200)) {
        std::unique_ptr<PBPalettePanel> panel(makeChromePalette({.title = QStringLiteral("Palette"),
                                                                 .content = new QWidget(),
                                                                 .contentSize = contentSize,
                                                                 .resize = resize,
                                                                 .closeAction = nullptr,
                                                                 .frameAutosaveName = autosaveName,
                                                                 .minimumSize = QSize(50, 50)}));
        return panel;
    }

    // Leaves the button down, so a test can look at the palette in the middle of a drag. Each drag
    // needs a release() after it.
    static void drag(QWidget* part, QPoint from, QPoint to) {
        test::sendMouseAt(part, QEvent::MouseButtonPress, from);
        test::sendMouseAt(part, QEvent::MouseMove, to);
    }
    static void release(QWidget* part, QPoint at) { test::sendMouseAt(part, QEvent::MouseButtonRelease, at); }
};

TEST_F(PaletteWindowTest, DraggingTheTitleMovesThePaletteAndTheDropKeepsItWithinReachOfTheScreen) {
    auto panel = makePalette({});
    panel->move(100, 100);
    panel->show();
    PBPaletteHeaderDragArea* title = panel->paletteChrome->titleRow();
    struct Row {
        const char* what;
        QPoint by;
        QPoint dropped;  // top-left corner after the release
    };
    // Dragging left by 300 takes x from 100 to -200, and the drop brings it back to -16. Dragging
    // down by 600 takes y to 700, and the drop brings it back to 800 - 235 + 16 = 581, where 16
    // points hang over the bottom. The top has no such allowance, as the title has to stay within
    // reach.
    const Row rows[] = {
        {"within the screen", {50, 40}, {150, 140}},
        {"off the left edge: 16 points may hang over", {-300, 0}, {-16, 100}},
        {"off the bottom: 16 points may hang over", {0, 600}, {100, 800 - 235 + 16}},
        {"above the top: back at the top", {0, -300}, {100, 0}},
    };
    for (const Row& row : rows) {
        panel->move(100, 100);
        // Taken anew for each row, after the palette is back at (100, 100), as the last drop left
        // it somewhere else.
        const QPoint start = title->mapToGlobal(QPoint(60, 10));
        drag(title, start, start + row.by);
        // During the drag the palette follows the pointer with no limit. Only the release pulls it
        // back.
        EXPECT_EQ(panel->pos(), QPoint(100, 100) + row.by) << row.what;
        release(title, start + row.by);
        EXPECT_EQ(panel->pos(), row.dropped) << row.what;
    }
}

TEST_F(PaletteWindowTest, TheGripResizesAlongItsAxesOnlyAndStopsAtTheLimits) {
    struct Row {
        const char* what;
        PBPaletteResize axes;
        QPoint by;
        QRect expected;
    };
    // The top-left corner stays at (100, 100) in each row. A drag by (40, 30) takes 300 by 235 to
    // 340 by 265 where both axes are free. The largest size ends 8 points before the screen's
    // edges: 800 - 8 - 100 = 692 each way.
    const Row rows[] = {
        {"both", PBPaletteResize::both, {40, 30}, QRect(100, 100, 340, 265)},
        {"horizontal: the height never changes", PBPaletteResize::horizontal, {40, 30}, QRect(100, 100, 340, 235)},
        {"vertical: the width never changes", PBPaletteResize::vertical, {40, 30}, QRect(100, 100, 300, 265)},
        {"not below 120 points, though the minimum is 50", PBPaletteResize::both, {-500, -500},
         QRect(100, 100, 120, 120)},
        {"8 points clear of the screen's bottom and right", PBPaletteResize::both, {900, 900},
         QRect(100, 100, 800 - 8 - 100, 800 - 8 - 100)},
    };
    for (const Row& row : rows) {
        // The axes are fixed when the palette is made, so each row needs a new one.
        auto panel = makePalette(row.axes);
        panel->setGeometry(100, 100, 300, 235);
        panel->show();
        PBPaletteResizeGrip* grip = panel->paletteChrome->resizeGrip();
        const QPoint start = grip->mapToGlobal(QPoint(10, 10));
        drag(grip, start, start + row.by);
        release(grip, start + row.by);
        EXPECT_EQ(panel->geometry(), row.expected) << row.what;
    }
}

TEST_F(PaletteWindowTest, TheFrameIsSavedWithTheOriginAtTheBottomLeftAndRestoredByName) {
    const QString name = QStringLiteral("PBPalette.WindowTest");
    // The key is this prefix followed by the autosave name given to the palette.
    const std::string key = "NSWindow Frame PBPalette.WindowTest";
    // The palette is given only a name and no defaults, so its frame goes to the standard ones.
    auto& defaults = platform::UserDefaults::standard();
    {
        auto panel = makePalette({}, name);
        // Nothing is written until the palette moves, so a caller can tell that it was never
        // placed.
        EXPECT_FALSE(defaults.object(key).has_value());
        panel->move(100, 50);
        panel->show();
        // The numbers are x, y, width and height of the palette, then the same four for the
        // screen. The y is counted from the bottom: 800 - 50 - 235 = 515. The space at the end
        // belongs to the format.
        EXPECT_EQ(defaults.string(key), "100 515 300 235 0 0 800 800 ");
    }
    // A palette that cannot be resized keeps the size of its content and the saved top-left.
    auto smaller = makePalette({}, name, QSize(300, 100));
    // The height is that of the new content, 100 + 35 = 135. The saved top is 800 - 515 - 235 =
    // 50, and it is the top that is kept, so a smaller palette does not slide down to the old
    // bottom edge.
    EXPECT_EQ(smaller->geometry(), QRect(100, 50, 300, 135));
    // A resizable one takes the saved size too.
    auto resizable = makePalette(PBPaletteResize::both, name, QSize(200, 100));
    // The saved 300 by 235 wins over the 200 by 100 of the content.
    EXPECT_EQ(resizable->geometry(), QRect(100, 50, 300, 235));
}

TEST_F(PaletteWindowTest, ANewPaletteIsPlacedInsideItsWindowAndOrderingFrontClampsItIntoTheScreen) {
    QWidget editor;
    editor.setGeometry(50, 60, 600, 500);
    editor.show();
    // The window's frame includes its decoration.
    const QRect window = editor.frameGeometry();
    auto panel = makePalette({});
    placePalette(panel.get(), PBPaletteAnchor::topRight, &editor);
    // The palette goes 12 points inside the window's frame. It can be placed before it is shown,
    // as its size is already set.
    EXPECT_EQ(panel->pos(), QPoint(window.x() + window.width() - 12 - 300, window.y() + 12));
    placePalette(panel.get(), PBPaletteAnchor::bottomCenter, &editor);
    // 150 is half of the palette's width and 235 its height.
    EXPECT_EQ(panel->pos(), QPoint(window.x() + window.width() / 2 - 150, window.y() + window.height() - 12 - 235));

    panel->move(700, 700);
    panel->show();
    clampPaletteToScreen(panel.get());
    // Here the whole palette has to fit, 800 - 300 = 500 and 800 - 235 = 565, without the 16
    // points that a drop may hang over.
    EXPECT_EQ(panel->pos(), QPoint(500, 565));
    // A rectangle that touches no screen still gets a usable frame.
    EXPECT_EQ(bestVisibleFrame(QRect(5000, 0, 10, 10), &editor), QRect(0, 0, 800, 800));
}

TEST_F(PaletteWindowTest, TheToolboxGoesBesideItsWindowWhenTheScreenHasRoomElseInsideBelowTheTitle) {
    QWidget editor;
    // With the window at x = 400 the palette needs 300 + 12 = 312 points to its left, so there is
    // room.
    editor.setGeometry(400, 60, 380, 500);
    editor.show();
    auto panel = makePalette({});  // 300 wide
    placePalette(panel.get(), PBPaletteAnchor::topLeft, &editor);
    // The top lines up with the window's content, not with its title bar.
    EXPECT_EQ(panel->pos(), QPoint(editor.frameGeometry().left() - 12 - 300, editor.geometry().y())) << "beside, off the photo";

    // At x = 100 the palette would start at 100 - 312 = -212, off the screen, so it goes inside
    // the window.
    editor.setGeometry(100, 60, 600, 500);
    placePalette(panel.get(), PBPaletteAnchor::topLeft, &editor);
    EXPECT_EQ(panel->pos(), QPoint(100 + 12, editor.geometry().y() + 12)) << "inside, under the title bar";
}

}  // namespace
}  // namespace vt
