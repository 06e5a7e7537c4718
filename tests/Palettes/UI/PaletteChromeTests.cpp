// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteChromeLabel.h"
#include "Palettes/UI/PBPaletteDragStrip.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBPaletteResizeGrip.h"
#include "Palettes/UI/PaletteChromeConstruction.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteHairline.h"
#include "Palettes/UI/PaletteSymbolButton.h"
#include "PaletteTestMouse.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// Builds a palette panel for each test and checks the chrome around its content: layout, painted
// pixels, options button, resize grip, the ways of closing it and its handling of text focus. Each
// test gets a shown panel from makePalette and reaches the parts through paletteChrome. The
// fixture's content pointer refers to a widget inside the latest panel, so it is valid only while
// that panel lives. The application has to exist before the first widget, which is why SetUp asks
// for it.
class PaletteChromeTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiTestApplication(); }

    // Shows the panel before returning it, so tests can read laid-out frames at once. The minimum
    // height of 235 is the 200 of the content plus the 35 of the chrome. An empty resize value
    // gives a palette without a grip.
    std::unique_ptr<PBPalettePanel> makePalette(PBPaletteResize resize, std::function<void()> close = nullptr) {
        content = new QWidget();
        std::unique_ptr<PBPalettePanel> panel(makeChromePalette({.title = QStringLiteral("Color Grading"),
                                                                 .content = content,
                                                                 .contentSize = QSize(300, 200),
                                                                 .resize = resize,
                                                                 .closeAction = std::move(close),
                                                                 .frameAutosaveName = {},
                                                                 .minimumSize = QSize(300, 235)}));
        panel->show();
        return panel;
    }

    // A child's frame in the panel's coordinates.
    static QRect frameIn(const QWidget* panel, const QWidget* child) {
        // mapTo works through nested parents, where geometry() would give the position inside the
        // direct parent only. The panel has to be an ancestor of the child.
        return QRect(child->mapTo(panel, QPoint(0, 0)), child->size());
    }

    QWidget* content = nullptr;
};

TEST_F(PaletteChromeTest, TheChromeAdds35PointsAboveTheContentInItsFixedLayout) {
    auto panel = makePalette({});
    PBPaletteChromeView* chrome = panel->paletteChrome;
    ASSERT_TRUE(chrome);
    EXPECT_EQ(panel->size(), QSize(300, 235));
    EXPECT_EQ(panel->windowTitle(), "Color Grading");

    // From the top down the heights are 10 for the header, 1 for a hairline, 23 for the title row
    // and 1 for the second hairline. They add up to 35, which is where the content starts.
    EXPECT_EQ(frameIn(panel.get(), chrome->header()), QRect(0, 0, 300, 10));
    EXPECT_EQ(frameIn(panel.get(), chrome->closeButton()), QRect(4, 0, 10, 10));
    // The close button ends at 14 and the strip starts 5 points later. It ends at 19 + 277 = 296,
    // which leaves the same 4 points on the right as there are left of the button.
    EXPECT_EQ(frameIn(panel.get(), chrome->dragStrip()), QRect(19, 0, 277, 10));
    EXPECT_EQ(frameIn(panel.get(), chrome->firstSeparator()), QRect(0, 10, 300, 1));
    EXPECT_EQ(frameIn(panel.get(), chrome->titleRow()), QRect(0, 11, 300, 23));
    EXPECT_EQ(frameIn(panel.get(), chrome->secondSeparator()), QRect(0, 34, 300, 1));
    EXPECT_EQ(frameIn(panel.get(), content), QRect(0, 35, 300, 200));
    EXPECT_EQ(frameIn(panel.get(), chrome->titleLabel()).left(), 8);
    EXPECT_EQ(chrome->titleLabel()->shownText(), "Color Grading");
    EXPECT_EQ(chrome->closeButton()->toolTip(), "Close");
    EXPECT_EQ(chrome->optionsButton()->toolTip(), "Options");
    EXPECT_FALSE(chrome->resizeGrip());
}

TEST_F(PaletteChromeTest, TheBackgroundIsADarkHUDWithRoundedCornersAndLightHairlines) {
    auto panel = makePalette({});
    const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // An image as large as the panel means one pixel per point, so the pixel positions below are
    // also widget positions.
    ASSERT_EQ(image.size(), QSize(300, 235));
    // The offscreen platform composites, so the corners outside the radius are see-through.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(299, 234)), 0);
    const QColor inside = image.pixelColor(150, 150), hud = paletteColors::hudBackground(true);
    EXPECT_EQ(inside.alpha(), hud.alpha());
    // Within the rounding of premultiplied alpha.
    EXPECT_NEAR(inside.red(), hud.red(), 1);
    EXPECT_NEAR(inside.green(), hud.green(), 1);
    EXPECT_NEAR(inside.blue(), hud.blue(), 1);
    // The hairlines are white at 10 % over the background.
    EXPECT_GT(image.pixelColor(150, 10).lightness(), inside.lightness());
    // Rows 10 and 34 are the two separators of the fixed layout.
    EXPECT_GT(image.pixelColor(150, 34).lightness(), inside.lightness());
}

TEST_F(PaletteChromeTest, TheOptionsButtonShowsOnlyWithAMenuBuilderAndSitsBesideTheTitle) {
    auto panel = makePalette({});
    PBPaletteChromeView* chrome = panel->paletteChrome;
    EXPECT_TRUE(chrome->optionsButton()->isHidden());

    // Having a builder is what shows the button, even one that returns no menu.
    chrome->setMenuBuilder([] { return std::unique_ptr<QMenu>(); });
    EXPECT_FALSE(chrome->optionsButton()->isHidden());
    // Showing the button only posts a layout request. Without delivering it and activating the
    // row's layout the frame below could still be the old one.
    QApplication::sendPostedEvents();
    chrome->titleRow()->layout()->activate();
    // The button is 22 wide and ends 6 points before the right edge. At 15 high it is centered in
    // the title row, which starts at 11 and is 23 high: (23 - 15) / 2 = 4.
    EXPECT_EQ(frameIn(panel.get(), chrome->optionsButton()), QRect(300 - 6 - 22, 11 + 4, 22, 15));
    // A builder that gives no menu makes the click do nothing (and nothing blocks).
    chrome->optionsButton()->click();

    chrome->setMenuBuilder(nullptr);
    EXPECT_TRUE(chrome->optionsButton()->isHidden());
}

TEST_F(PaletteChromeTest, AGripOnlyForResizablePalettesWithTheCursorOfItsAxes) {
    struct Row {
        PBPaletteResize axes;
        Qt::CursorShape cursor;
    };
    for (const Row row : {Row{PBPaletteResize::horizontal, Qt::SizeHorCursor},
                          Row{PBPaletteResize::vertical, Qt::SizeVerCursor}, Row{PBPaletteResize::both, Qt::CrossCursor}}) {
        auto panel = makePalette(row.axes);
        PBPaletteResizeGrip* grip = panel->paletteChrome->resizeGrip();
        ASSERT_TRUE(grip);
        EXPECT_EQ(grip->cursor().shape(), row.cursor);
        // The grip fills the bottom right corner: 300 - 15 = 285 and 235 - 15 = 220. The content
        // covers the same corner, so the stacking order decides which of them gets a press.
        EXPECT_EQ(frameIn(panel.get(), grip), QRect(285, 220, 15, 15));
        // Above the content: a press in the corner reaches the grip.
        EXPECT_EQ(panel->childAt(292, 228), grip);
    }
}

TEST_F(PaletteChromeTest, ClicksOnTheTitleReachTheTitleRowAndTheCloseButtonRunsTheCloseAction) {
    int closes = 0;
    auto panel = makePalette({}, [&] { ++closes; });
    PBPaletteChromeView* chrome = panel->paletteChrome;
    const QPoint onTitle = chrome->titleLabel()->mapTo(panel.get(), chrome->titleLabel()->rect().center());
    // childAt passes over widgets that are transparent for mouse events, so the label must be one.
    // Otherwise it would take the presses that drag the palette by its title row.
    EXPECT_EQ(panel->childAt(onTitle), chrome->titleRow());

    QTest::mouseClick(chrome->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // With a close action set, the button leaves closing to that action, and this one only counts.
    EXPECT_TRUE(panel->isVisible());

    // Without a close action the button closes the window, which is hidden, not destroyed.
    chrome->onClose = nullptr;
    QTest::mouseClick(chrome->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    // The unique_ptr owns the panel, so a panel that deleted itself on closing would be deleted
    // twice.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(PaletteChromeTest, EscapeRunsTheCloseRequestOrElseClosesThePanel) {
    int requests = 0;
    // The close action given at construction serves both the button, through onClose, and the
    // Escape key, through onCloseRequested.
    auto panel = makePalette({}, [&] { ++requests; });
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(panel->isVisible());

    panel->onCloseRequested = nullptr;
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PaletteChromeTest, OrderingOutEndsTextEditingAndLeavesNothingFocused) {
    auto panel = makePalette({});
    auto* field = new QLineEdit(content);
    (new QVBoxLayout(content))->addWidget(field);
    // A child added to a parent that is already visible is not shown at once, and a hidden field
    // cannot take the focus.
    field->show();
    panel->activateWindow();
    // A widget has keyboard focus only in the active window, so the test waits for activation
    // before it sets the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "12");
    // The spy starts after the typing, so it counts only what orderOut causes.
    QSignalSpy finished(field, &QLineEdit::editingFinished);

    panel->orderOut();
    EXPECT_FALSE(panel->isVisible());
    // Exactly one signal: the edit ends when the focus goes, and hiding the panel must not end it
    // again.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(field->hasFocus());
    // A window remembers its focus widget while it is hidden. It must be cleared here, or the
    // field would get the focus back when the palette is shown again.
    EXPECT_EQ(panel->focusWidget(), nullptr);
}

}  // namespace
}  // namespace vt
