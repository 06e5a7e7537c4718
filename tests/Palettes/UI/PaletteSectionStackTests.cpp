// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteCollapsibleSection.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PBPaletteDisclosureTriangle.h"
#include "Palettes/UI/PBPaletteSectionStack.h"
#include "Palettes/UI/PBPaletteStackScrollView.h"
#include "Palettes/UI/PaletteLabels.h"
#include "PaletteTestMouse.h"
#include "support/TestEnvironment.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// Checks how palette sections fold, how their state is stored and how their triangles, scroller,
// labels and headers look. A click on a header goes to its section, and the stack then hides or
// shows what lies below, writes the folded paths to the defaults under this key and calls
// onSectionsChanged. The fixture shares the defaults with the stack, so a test can store a state
// before build() or read it back after a click. Time comes from a manual clock, so the animations
// move only when a test advances it.
const std::string key = "OFXCollapsed.test.plugin";

// The order of the members matters: defaults takes its path from dir, and scroll comes after
// defaults and clock so that the widgets are destroyed before them.
class PaletteSectionStackTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiTestApplication(); }

    // Color (Advanced nested in it) and Grain, each with one row.
    void build() {
        // The tests call build() themselves instead of SetUp, so that one of them can store folded
        // sections first.
        scroll = std::make_unique<PBPaletteStackScrollView>();
        scroll->resize(300, 400);
        stack = new PBPaletteSectionStack(scroll.get(), key, defaults);
        // Set before any section is added, so a report made while the stack is being built would
        // be counted too.
        stack->onSectionsChanged = [this] { ++changes; };
        color = stack->addSection(0, {"Color"});
        colorRow = addRow({"Color"});
        advanced = stack->addSection(1, {"Color", "Advanced"});
        advancedRow = addRow({"Color", "Advanced"});
        grain = stack->addSection(0, {"Grain"});
        grainRow = addRow({"Grain"});
        scroll->show();
    }

    QWidget* addRow(const PaletteSectionPath& path) {
        auto* row = new PBPaletteSlider();
        stack->addRow(row, path);
        return row;
    }

    // Sends a press and a release at the same point of the header with no move in between. The
    // events go straight to the section, whatever lies under the real pointer.
    static void click(PBPaletteCollapsibleSection* section) {
        test::sendMouseAt(section, QEvent::MouseButtonPress, section->mapToGlobal(QPoint(20, 10)));
        test::sendMouseAt(section, QEvent::MouseButtonRelease, section->mapToGlobal(QPoint(20, 10)));
    }

    std::optional<std::vector<std::string>> stored() const { return defaults.stringArray(key); }

    test::TempDir dir;
    platform::UserDefaults defaults{"com.test.palettes.ui", dir.path()};
    test::ManualClockScope clock;
    std::unique_ptr<PBPaletteStackScrollView> scroll;
    PBPaletteSectionStack* stack = nullptr;
    PBPaletteCollapsibleSection* color = nullptr;
    PBPaletteCollapsibleSection* advanced = nullptr;
    PBPaletteCollapsibleSection* grain = nullptr;
    QWidget* colorRow = nullptr;
    QWidget* advancedRow = nullptr;
    QWidget* grainRow = nullptr;
    int changes = 0;
};

TEST_F(PaletteSectionStackTest, ClickingAHeaderFoldsEverythingBelowItAndRemembersIt) {
    build();
    click(color);
    EXPECT_FALSE(color->isExpanded());
    // The header of a folded section stays, as it is the only way to unfold it by a click.
    EXPECT_FALSE(color->isHidden());
    EXPECT_TRUE(colorRow->isHidden());
    EXPECT_TRUE(advanced->isHidden());
    EXPECT_TRUE(advancedRow->isHidden());
    EXPECT_FALSE(grainRow->isHidden());
    // Only the section that was clicked is stored. Advanced is hidden by its parent but not folded
    // itself, so it comes back open.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color"}));
    EXPECT_EQ(changes, 1);

    click(color);
    click(advanced);
    EXPECT_FALSE(colorRow->isHidden());
    EXPECT_FALSE(advanced->isHidden());
    EXPECT_TRUE(advancedRow->isHidden());
    // A nested path is stored as its titles joined by the character 0x1F. The literal is in two
    // pieces because the A and d of Advanced are hex digits and would otherwise become part of the
    // escape.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color\x1F" "Advanced"}));

    click(advanced);
    // With nothing folded the key is removed, not stored as an empty list.
    EXPECT_FALSE(defaults.object(key).has_value());
    // One report for each click: Color folded and unfolded, then Advanced folded and unfolded.
    EXPECT_EQ(changes, 4);
}

TEST_F(PaletteSectionStackTest, ANewStackComesBackAsTheUserLeftIt) {
    defaults.set(key, Value(Value::Array{Value("Grain")}));
    build();
    EXPECT_FALSE(grain->isExpanded());
    // The triangle is at 0 degrees when folded and at 90 when expanded. A restored state is there
    // from the start, without a turn.
    EXPECT_EQ(grain->triangle()->angle(), 0);
    EXPECT_FALSE(grain->triangle()->isAnimating());
    EXPECT_TRUE(grainRow->isHidden());
    EXPECT_TRUE(color->isExpanded());
    EXPECT_EQ(color->triangle()->angle(), 90);
    // Restoring is not a change by the user, so nothing is reported.
    EXPECT_EQ(changes, 0);
}

TEST_F(PaletteSectionStackTest, TheTriangleTurnsIn120MillisecondsAndASecondClickTurnsBackFromWhereItIs) {
    build();
    PBPaletteDisclosureTriangle* triangle = color->triangle();
    click(color);
    ASSERT_TRUE(triangle->isAnimating());
    clock.advance(0.06);
    triangle->advanceAnimation();
    // Half of the 120 ms does three quarters of the turn, since it slows down towards the end: 90
    // - 90 * 0.75 = 22.5.
    EXPECT_NEAR(triangle->angle(), 22.5, 1e-6);

    click(color);
    EXPECT_EQ(triangle->targetAngle(), 90);
    clock.advance(0.06);
    triangle->advanceAnimation();
    // The way back starts at 22.5 with a full 120 ms of its own. Half of that time covers three
    // quarters of the remaining 67.5 degrees, which gives 73.125.
    EXPECT_NEAR(triangle->angle(), 22.5 + 67.5 * 0.75, 1e-6);
    // 0.06 + 0.07 = 0.13 s is past the end of the turn, so the angle must stop at exactly 90.
    clock.advance(0.07);
    triangle->advanceAnimation();
    EXPECT_EQ(triangle->angle(), 90);
    EXPECT_FALSE(triangle->isAnimating());

    // The same state again does not restart the turn.
    triangle->setExpanded(true, true);
    EXPECT_FALSE(triangle->isAnimating());
}

TEST_F(PaletteSectionStackTest, FoldingAndUnfoldingAllAtOnceSetsTheTrianglesWithoutAnimation) {
    build();
    stack->setAllExpanded(false);
    for (PBPaletteCollapsibleSection* section : {color, advanced, grain}) {
        EXPECT_FALSE(section->isExpanded());
        EXPECT_EQ(section->triangle()->angle(), 0);
        EXPECT_FALSE(section->triangle()->isAnimating());
    }
    EXPECT_TRUE(advanced->isHidden());
    // Here each section is folded itself, so Advanced is stored along with its parent, unlike
    // after a click on Color.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color", "Color\x1F" "Advanced", "Grain"}));

    stack->setAllExpanded(true);
    // The casts give all entries of the list one type, without which the loop's type cannot be
    // deduced.
    for (QWidget* entry : {static_cast<QWidget*>(color), static_cast<QWidget*>(advanced), colorRow, advancedRow, grainRow})
        EXPECT_FALSE(entry->isHidden());
    EXPECT_EQ(advanced->triangle()->angle(), 90);
    EXPECT_FALSE(defaults.object(key).has_value());
    // One report for each call of setAllExpanded, not one for each section.
    EXPECT_EQ(changes, 2);
}

TEST_F(PaletteSectionStackTest, TheScrollerShowsOnlyWhileTheStackIsTallerThanTheArea) {
    build();
    for (int i = 0; i < 30; ++i) addRow({"Grain"});
    // The new rows post layout requests. They are delivered, the layout is activated, and a second
    // round delivers what that resizing posted in turn.
    QApplication::sendPostedEvents();
    scroll->widget()->layout()->activate();
    QApplication::sendPostedEvents();
    EXPECT_TRUE(scroll->scroller()->isVisibleTo(scroll.get()));
    stack->setAllExpanded(false);
    QApplication::sendPostedEvents();
    // Folded, only the headers of Color and Grain are left, which fit easily into the 400 points
    // of the area.
    EXPECT_FALSE(scroll->scroller()->isVisibleTo(scroll.get()));
}

TEST(PaletteLabels, RowLabelsLineUpInAColumnAndNestedTitlesAreSmallCapitals) {
    test::uiTestApplication();
    std::unique_ptr<QLabel> deep(makePaletteRowLabel("Amount", "", 80));
    std::unique_ptr<QLabel> flat(makePaletteRowLabel("Amount", "How much", 0));
    std::unique_ptr<QLabel> deepest(makePaletteRowLabel("Amount", "", 200));
    // The last argument is taken off a width of 110, but the label never gets narrower than 40:
    // 110 - 80 = 30 becomes 40, and so does 110 - 200.
    EXPECT_EQ(deep->width(), 40);
    EXPECT_EQ(flat->width(), 110);
    EXPECT_EQ(deepest->width(), 40);
    EXPECT_EQ(flat->toolTip(), "How much");
    EXPECT_TRUE(deep->toolTip().isEmpty());

    std::unique_ptr<QLabel> top(makeSectionTitleLabel("Color", 0));
    std::unique_ptr<QLabel> nested(makeSectionTitleLabel("Advanced", 1));
    EXPECT_EQ(top->text(), "Color");
    // The text itself is in capitals, in a smaller font than a top-level title.
    EXPECT_EQ(nested->text(), "ADVANCED");
    EXPECT_GT(top->font().pixelSize(), nested->font().pixelSize());
}

TEST(PaletteSectionHeader, NestedHeadersAreTintedAndEveryHeaderLightsUpUnderThePointer) {
    test::uiTestApplication();
    PBPaletteCollapsibleSection top({"Color"}, 0, true);
    PBPaletteCollapsibleSection nested({"Color", "Advanced"}, 1, true);
    EXPECT_EQ(top.backgroundOpacity(), 0);
    EXPECT_EQ(nested.backgroundOpacity(), 0.05);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&top, &enter);
    QCoreApplication::sendEvent(&nested, &enter);
    EXPECT_EQ(top.backgroundOpacity(), 0.06);
    // The light under the pointer adds 0.06 to the header's own tint: 0.05 + 0.06. The sum is
    // rounded, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(nested.backgroundOpacity(), 0.11);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&nested, &leave);
    EXPECT_EQ(nested.backgroundOpacity(), 0.05);
}

}  // namespace
}  // namespace vt
