// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "SkiaGrid/View/AliasOriginBadge.h"
#include "SkiaGrid/View/GridCellName.h"
#include "SkiaGrid/View/PBRatingRow.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt {
namespace {

// Checks the rules that decide what a grid cell draws: its shown name, the geometry of its rating
// row, its alias badge and its selection and drop marks. The first three tests call the rule
// functions directly with a hand-made item or rectangle. The fixture tests then go through
// GridViewCore, where setting a size, a selection or a drop index shows up in the next frame that
// buildFrame returns.
TEST(GridCellName, DropsOnlyShortExtensionsOfFiles) {
    struct Case {
        const char* name;
        bool folder;
        std::int64_t subCount;
        const char* shown;
    };
    const Case cases[] = {
        {"IMG_0001.jpg", false, 0, "IMG_0001"},
        {".hidden", false, 0, ".hidden"},                  // the only dot is the first byte
        {"scan.tiff", false, 0, "scan"},                   // a dot and four letters
        {"notes.abcdef", false, 0, "notes.abcdef"},        // seven bytes with the dot: kept
        {"notes.abcde", false, 0, "notes"},                // six bytes with the dot: dropped
        {"archive.tar.gz", false, 0, "archive.tar"},       // only the last dot counts
        {"ends.", false, 0, "ends"},
        {"no extension", false, 0, "no extension"},
        {"Trip.2024", true, 0, "Trip.2024 \u00B7 0"},      // folders keep dots, show the count
        {"Trip", true, 12, "Trip \u00B7 12"},
        {"Trip", true, -1, "Trip"},                        // count unknown
    };
    for (const auto& c : cases) {
        PBGridItem item;
        item.name = c.name;
        item.isFolder = c.folder;
        item.subCount = c.subCount;
        EXPECT_EQ(gridCellName(item), c.shown) << c.name;
    }
}

TEST(PBRatingRow, FollowsTheCellWidth) {
    // A square cell with its left edge at 10 and its top at 20, so offsets measured from the
    // cell's edges can't pass for absolute positions.
    const auto cell = [](float width) { return GridRectF{10, 20, 10 + width, 20 + width}; };
    EXPECT_FALSE(PBRatingRow::forCell(cell(109.9f), false)) << "narrower than 110";

    // At 110 the radius is at its 5.5 floor: gap 4.125, pitch 15.125, width 86.625.
    const auto narrow = PBRatingRow::forCell(cell(110), false);
    // The gap is three quarters of the radius and the pitch is a diameter plus a gap: 11 + 4.125 =
    // 15.125. The width holds six slots, five pitches and one diameter: 75.625 + 11 = 86.625. The
    // row starts 8 inside the left edge, and its centre lies 13 above the bottom edge at 130.
    ASSERT_TRUE(narrow);
    EXPECT_FLOAT_EQ(narrow->radius, 5.5f);
    EXPECT_FLOAT_EQ(narrow->pitch, 15.125f);
    EXPECT_FLOAT_EQ(narrow->width, 86.625f);
    EXPECT_FLOAT_EQ(narrow->originX, 18);
    EXPECT_FLOAT_EQ(narrow->centerY, 130 - 13);

    // Large cells cap the radius at 9; a name strip lifts the row by 16.
    const auto wide = PBRatingRow::forCell(cell(500), true);
    ASSERT_TRUE(wide);
    EXPECT_FLOAT_EQ(wide->radius, 9);
    EXPECT_FLOAT_EQ(wide->pitch, 18 + 6.75f);
    EXPECT_FLOAT_EQ(wide->centerY, 520 - 29);
    EXPECT_FLOAT_EQ(wide->slotCenterX(0), 18 + 9);
    // Slot 5 is the sixth and last one, five pitches right of the first centre: 27 + 123.75 =
    // 150.75.
    EXPECT_FLOAT_EQ(wide->slotCenterX(5), 18 + 9 + 5 * 24.75f);
}

TEST(AliasOriginBadge, ShownForAnotherFileOrAnUnresolvablePath) {
    test::TempDir dir;
    test::writeFile(dir / "original.jpg", "x");
    test::writeFile(dir / "copy.jpg", "y");
    std::filesystem::create_symlink(dir / "original.jpg", dir / "link.jpg");

    PBGridItem item;
    item.setURL(dir / "copy.jpg");
    EXPECT_FALSE(showsAliasOriginBadge(item)) << "no origin";
    item.aliasOriginURL = dir / "original.jpg";
    EXPECT_TRUE(showsAliasOriginBadge(item));
    item.isFolder = true;
    EXPECT_FALSE(showsAliasOriginBadge(item)) << "never on folders";
    item.isFolder = false;

    item.setURL(dir / "link.jpg");
    EXPECT_FALSE(showsAliasOriginBadge(item)) << "a symbolic link to the origin is the origin";
    // No folder "sub" is created, so the ".." has to be taken out of the path itself before the
    // two are compared.
    item.setURL(dir / "sub" / ".." / "original.jpg");
    EXPECT_FALSE(showsAliasOriginBadge(item)) << "the same path once standardized";
    item.aliasOriginURL = dir / "gone.jpg";
    EXPECT_TRUE(showsAliasOriginBadge(item)) << "an origin that cannot be resolved";
}

// Gives each test a core with six items in a 1000 by 600 frame. The items are shared with the
// core, so a test can change one through the items list after setItems and see it in the next
// frame. The manual clock is declared before the core so that it is in place when the core is
// created.
class GridCellFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        core->setFrameSize(1000, 600, false);
        core->setItems(items);
        clock.advance(1);
    }

    const GridCellFrame& cellAt(const GridFrame& frame, std::size_t index) {
        for (const auto& cell : frame.cells)
            if (cell.index == index) return cell;
        // A missing cell is recorded as a failure without stopping the test, because a function
        // that returns a value can't use the fatal gtest macros.
        ADD_FAILURE() << "no cell " << index;
        return frame.cells.front();
    }

    test::ManualClockScope clock;
    std::shared_ptr<GridViewCore> core = GridViewCore::create(test::ampleOptions());
    GridItemList items = test::gridItems(6);
};

TEST_F(GridCellFrameTest, MarksSelectionRatingRowAndDropTarget) {
    items[4]->isFolder = true;
    core->setThumbnailSize(200);
    core->setSelectedItemID(items[1]->itemID);
    // Item 1 is the primary but not part of this set. The frame marks it selected all the same,
    // whereas axIsSelected ignores a primary outside the multi-selection.
    core->selection().multi() = {items[2]->itemID, items[4]->itemID};
    core->setXMPDropIndex(3);
    GridFrame frame = core->buildFrame();
    EXPECT_TRUE(frame.labelsOn);
    EXPECT_FALSE(cellAt(frame, 0).selected);
    EXPECT_TRUE(cellAt(frame, 1).selected) << "the primary selection";
    EXPECT_TRUE(cellAt(frame, 2).selected) << "in the multi-selection";
    ASSERT_TRUE(cellAt(frame, 2).ratingRow);
    // The 29 is the plain offset of 13 plus the 16 that the name strip adds, since labels are on
    // at this size.
    EXPECT_FLOAT_EQ(cellAt(frame, 2).ratingRow->centerY, float(core->cellRectForIndex(2).bottom()) - 29);
    EXPECT_TRUE(cellAt(frame, 4).selected);
    EXPECT_FALSE(cellAt(frame, 4).ratingRow) << "folders have no rating row";
    EXPECT_TRUE(cellAt(frame, 3).dropTarget);
    EXPECT_FALSE(cellAt(frame, 2).dropTarget);

    core->setXMPDropIndex(4);
    EXPECT_FALSE(cellAt(core->buildFrame(), 4).dropTarget) << "never on a folder";

    // Below 110 points a selected file falls back to compact stars.
    core->setThumbnailSize(109);
    clock.advance(1);
    frame = core->buildFrame();
    EXPECT_FALSE(frame.labelsOn);
    EXPECT_TRUE(cellAt(frame, 1).selected);
    EXPECT_FALSE(cellAt(frame, 1).ratingRow);
}

TEST_F(GridCellFrameTest, LabelsFromA120PointCell) {
    core->setThumbnailSize(119);
    EXPECT_FALSE(core->buildFrame().labelsOn);
    core->setThumbnailSize(120);
    EXPECT_TRUE(core->buildFrame().labelsOn);
}

TEST_F(GridCellFrameTest, AliasBadgeAsksForTheOriginsThumbnail) {
    auto delegate = std::make_shared<test::RecordingDelegate>();
    core->setDelegate(delegate);
    items[0]->aliasOriginURL = "/elsewhere/original.jpg";
    core->setThumbnailSize(119);
    EXPECT_FALSE(core->buildFrame().cells[0].showsAliasBadge) << "too narrow";
    core->setThumbnailSize(120);
    clock.advance(1);  // zooming holds requests back
    // Drops what earlier frames asked for, so the search below sees just the requests made by the
    // next buildFrame.
    delegate->requests.clear();
    EXPECT_TRUE(core->buildFrame().cells[0].showsAliasBadge);
    bool asked = false;
    for (const auto& [url, size] : delegate->requests) asked |= url == "/elsewhere/original.jpg" && size == 256;
    EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace vt
