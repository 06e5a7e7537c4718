// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Palette/FeedbackGeometryText.h"
#include "Feedback/UI/ZUVEFeedbackPaletteController.h"
#include "Feedback/UI/ZUVEFeedbackPalettePanel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace vt;
using namespace vt::platform;

namespace {

// Tests the controller that builds, places, hides and restores the floating feedback panel. Each
// controller gets its surroundings as callbacks, so the main window's frame and the usable screen
// area are plain values of the fixture. Visibility and frame live in a defaults store in a
// temporary folder, which is shared by the controllers a test makes; a second controller can thus
// stand for the next launch. The tests drive show, hide, toggle, close, key presses and
// application state changes, then compare the panel with what was stored.
class FeedbackPalettePanel : public ::testing::Test {
protected:
    FeedbackPalettePanel() { test::uiTestApplication(); }

    // The callbacks read the fixture's members at the time of the call and count each content
    // widget built. They hold a pointer to the fixture, so a controller must not outlive it.
    std::unique_ptr<ZUVEFeedbackPaletteController> makeController() {
        ZUVEFeedbackPaletteController::Services services;
        services.defaults = &defaults;
        services.makeContent = [this] {
            ++built;
            return new QLabel(QStringLiteral("palette"));
        };
        services.referenceFrame = [this] { return reference; };
        services.visibleArea = [this](const QRect&) { return screen; };
        return std::make_unique<ZUVEFeedbackPaletteController>(std::move(services));
    }
    // A frame that was never stored reads as an empty string.
    std::string storedFrame() const { return defaults.string(feedbackPaletteFrameKey).value_or(""); }
    bool storedVisible() const { return defaults.boolValue(feedbackPaletteVisibleKey); }

    test::TempDir dir;
    UserDefaults defaults{"palette-panel-tests", dir.path() / "config"};
    std::optional<QRect> reference = QRect(100, 60, 1000, 800);
    std::optional<QRect> screen = QRect(0, 25, 1600, 975);
    int built = 0;
};

}  // namespace

TEST_F(FeedbackPalettePanel, FirstShowBuildsThePanelAtTheMainWindowsBottomRight) {
    auto controller = makeController();
    controller->restoreVisibility();  // nothing stored: nothing built
    EXPECT_EQ(controller->panel(), nullptr);
    controller->hide();  // before the panel exists: only the flag
    EXPECT_EQ(controller->panel(), nullptr);
    // Read as an optional, because a plain bool could not tell a stored false from no value.
    EXPECT_EQ(defaults.optionalBool(feedbackPaletteVisibleKey), std::optional<bool>(false));

    controller->toggle();
    ZUVEFeedbackPalettePanel* panel = controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(storedVisible());
    EXPECT_EQ(panel->windowTitle(), "Feedback");
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_EQ(panel->minimumSize(), QSize(288, 368));
    // The default size is 320×448, placed 14 in from the main window's right and bottom edges: 100
    // + 1000 - 320 - 14 = 766 and 60 + 800 - 448 - 14 = 398.
    EXPECT_EQ(panel->geometry(), QRect(100 + 1000 - 320 - 14, 60 + 800 - 448 - 14, 320, 448));

    controller->toggle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(storedVisible());
    controller->show();
    controller->show();  // already showing: stays, still true
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    // Hiding keeps the panel and its content, so three showings needed a single build.
    EXPECT_EQ(built, 1);
}

TEST_F(FeedbackPalettePanel, StoredFramesAreClampedOrIgnored) {
    struct Case {
        const char* what;
        const char* stored;
        QRect expected;
    };
    // The usable area is 1600×975 starting at (0, 25). A frame of 2000×1300 is cut to that size
    // and moved to its corner, while a frame that cannot be used gives way to the default place,
    // (766, 398) with 320×448.
    const Case cases[] = {
        {"kept", "{{200, 300}, {340, 500}}", QRect(200, 300, 340, 500)},
        {"from a vanished larger screen: pulled in and shrunk", "{{2400, -400}, {2000, 1300}}",
         QRect(0, 25, 1600, 975)},
        {"10 points wide: ignored", "{{200, 300}, {10, 500}}", QRect(766, 398, 320, 448)},
        {"not a rectangle: ignored", "{{oops}}", QRect(766, 398, 320, 448)},
    };
    // Each case needs a new controller, since one that already has a panel would show that panel
    // again instead of reading the stored frame.
    for (const Case& c : cases) {
        defaults.set(feedbackPaletteFrameKey, std::string(c.stored));
        auto controller = makeController();
        controller->show();
        EXPECT_EQ(controller->panel()->geometry(), c.expected) << c.what;
    }
}

TEST_F(FeedbackPalettePanel, ClosingStoresTheFrameAndFalse) {
    auto controller = makeController();
    controller->show();
    ZUVEFeedbackPalettePanel* panel = controller->panel();
    // Moved and resized without closing, to show that the frame is stored at once and not only on
    // close.
    panel->setGeometry(300, 200, 330, 460);
    EXPECT_EQ(storedFrame(), "{{300, 200}, {330, 460}}");  // every move and resize
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(storedVisible());
    // Closing changes the visibility flag and leaves the frame alone.
    EXPECT_EQ(storedFrame(), "{{300, 200}, {330, 460}}");

    controller->show();  // the same panel at the same frame
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_EQ(panel->geometry(), QRect(300, 200, 330, 460));

    // Next launch: it was closed, so nothing is shown.
    panel->close();
    // A new controller on the same defaults acts as the next run. It must find the stored false
    // and not build a panel.
    auto nextRun = makeController();
    nextRun->restoreVisibility();
    EXPECT_EQ(nextRun->panel(), nullptr);
}

TEST_F(FeedbackPalettePanel, RestoreVisibilityShowsAPaletteLeftShowing) {
    // Written before the controller exists, as an earlier run would have left them.
    defaults.set(feedbackPaletteVisibleKey, true);
    defaults.set(feedbackPaletteFrameKey, std::string("{{40, 50}, {320, 448}}"));
    auto controller = makeController();
    controller->restoreVisibility();
    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->geometry(), QRect(40, 50, 320, 448));
    EXPECT_TRUE(storedVisible());
}

TEST_F(FeedbackPalettePanel, EscapeHidesAndTheApplicationsStateHidesAndReturns) {
    auto controller = makeController();
    controller->show();
    ZUVEFeedbackPalettePanel* panel = controller->panel();

    // The state change is passed in by hand, so the test does not depend on the desktop's real
    // focus.
    controller->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(storedVisible());  // stepping aside is not closing
    controller->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(panel->isVisible());

    // Sent to the content and not to the panel, because that is where the keys of a user working
    // in the palette arrive.
    QTest::keyClick(panel->content(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(storedVisible());
    // Leaving and returning again must not bring back a panel that was already hidden when the
    // application lost focus.
    controller->applicationStateChanged(Qt::ApplicationInactive);
    controller->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(panel->isVisible());  // hidden by the user stays hidden
}

TEST_F(FeedbackPalettePanel, EscAndCtrlWHideItBeforeTheMainMenusClose) {
    // The main menu's Close holds Ctrl+W for the whole application.
    QMainWindow main;
    QAction* close = main.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Close"));
    close->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    // With this context the shortcut also reaches into other windows of the application, so it
    // competes with the palette for Ctrl+W.
    close->setShortcutContext(Qt::ApplicationShortcut);
    int closes = 0;
    QObject::connect(close, &QAction::triggered, [&closes] { ++closes; });
    // The window has to be shown for its shortcut to be live; otherwise a count of zero closes
    // would prove nothing.
    main.show();

    auto controller = makeController();
    // Both keys run through the same controller, so the second round also shows that a panel
    // hidden by Escape can be shown again.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        const std::string name = QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
        controller->show();
        ZUVEFeedbackPalettePanel* panel = controller->panel();
        // Shortcuts are matched against the active window, so the panel is activated and exposed
        // before the key is sent.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        QTest::keyClick(panel->content(), key, modifiers);
        EXPECT_FALSE(panel->isVisible()) << name;
        EXPECT_FALSE(storedVisible()) << name;
    }
    EXPECT_EQ(closes, 0) << "the key reached the main menu's Close as well";
}
