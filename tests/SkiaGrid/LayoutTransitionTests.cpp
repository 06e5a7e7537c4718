// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

// 100-point cells in 8 columns on a 1000 × 400 view.
class LayoutTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid->setDelegate(delegate);
        grid->setFrameSize(1000, 400, false);
        grid->setThumbnailSize(100);
        clock.advance(1.1);
    }

    // Keeps its own copy of the list, because without() and the tests work out the next list from
    // what was last shown here. Lists handed straight to the grid leave `items` as it was.
    void show(GridItemList list) {
        items = std::move(list);
        grid->setItems(items);
        clock.advance(0.5);  // past any transition
    }

    // Positions count in the list last given to show(), not in what the grid holds now. After
    // show() of 20 items, without({3}) gives 19 entries, and item-p4 moves from index 4 to index
    // 3. The entries kept are the same items, not copies.
    GridItemList without(std::initializer_list<std::size_t> removed) const {
        GridItemList kept;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (std::find(removed.begin(), removed.end(), i) == removed.end()) kept.push_back(items[i]);
        return kept;
    }

    // The result points into `frame`, so the frame has to outlive it. It is null when no cell
    // carries the ID; exiting items are not searched.
    const GridCellFrame* cellOf(const GridFrame& frame, const std::string& itemID) const {
        for (const auto& cell : frame.cells)
            if (cell.item->itemID == itemID) return &cell;
        return nullptr;
    }

    // Answers for the layout as it stands at the call, so a test that needs an item's old place
    // must ask before it calls setItems.
    GridRectF cell(std::size_t index) const { return GridRectF::from(grid->cellRectForIndex(index)); }

    // Declared ahead of the grid, since members are built in this order: manual time is in force
    // before the grid is created.
    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::shared_ptr<GridViewCore> grid = GridViewCore::create(test::ampleOptions());
    GridItemList items;
};

TEST_F(LayoutTransitionTest, ARemovedItemFadesOutWhileTheOthersSlideIntoPlace) {
    show(test::gridItems(20));
    const GridRectF oldCellOf3 = cell(3);
    const GridRectF oldCellOf4 = cell(4);
    grid->setItems(without({3}));
    ASSERT_TRUE(grid->layoutTransition().isActive());
    ASSERT_EQ(grid->layoutTransition().exiting().size(), 1u);
    EXPECT_EQ(grid->layoutTransition().exiting()[0]->itemID, "item-p3");

    // Half way through: 0.15 matches an eased input of 0.5, which puts the whole transition at
    // about 0.3. Ease-out cubic gives 1 - 0.5³ = 0.875 there.
    clock.advance(0.15);
    const double eased = grid->layoutTransition().eased();
    EXPECT_NEAR(eased, easeOutCubic(0.5), 1e-3);
    const GridFrame frame = grid->buildFrame();
    EXPECT_EQ(frame.cells.size(), 19u) << "a transition walks every item";
    const GridCellFrame* slid = cellOf(frame, "item-p4");
    ASSERT_TRUE(slid);
    // item-p4 goes from cell 4 to cell 3 and has covered about seven eighths of the way. Exact
    // equality works because the clock stands still between reading `eased` and building the
    // frame.
    EXPECT_EQ(slid->rect, interpolate(oldCellOf4, cell(3), eased));
    EXPECT_DOUBLE_EQ(slid->opacity, 1);
    ASSERT_EQ(frame.exiting.size(), 1u);
    // The removed item stays in its old cell and only its opacity falls, to about 0.125 here. It
    // is listed in `exiting`, not among the 19 cells.
    EXPECT_EQ(frame.exiting[0].rect, oldCellOf3);
    EXPECT_DOUBLE_EQ(frame.exitingOpacity, 1 - eased);

    // 0.15 + 0.16 = 0.31, just past the end. Time alone finishes the transition: it is inactive
    // before another frame is built.
    clock.advance(0.16);
    EXPECT_FALSE(grid->layoutTransition().isActive());
    const GridFrame after = grid->buildFrame();
    EXPECT_EQ(cellOf(after, "item-p4")->rect, cell(3));
    EXPECT_TRUE(after.exiting.empty());
}

TEST_F(LayoutTransitionTest, NewItemsFadeIn) {
    show(test::gridItems(5));
    GridItemList more = items;
    more.push_back(test::gridItems(1, "new")[0]);
    grid->setItems(more);
    ASSERT_TRUE(grid->layoutTransition().isActive());
    clock.advance(0.1);
    const GridFrame frame = grid->buildFrame();
    // Only the added item takes the eased value as its opacity; those already listed stay opaque
    // throughout.
    EXPECT_DOUBLE_EQ(cellOf(frame, "item-new0")->opacity, grid->layoutTransition().eased());
    EXPECT_DOUBLE_EQ(cellOf(frame, "item-p0")->opacity, 1);
}

TEST_F(LayoutTransitionTest, WhatStartsATransition) {
    struct Case {
        const char* name;
        std::function<GridItemList(const GridItemList&)> next;
        bool animates;
    };
    // With 8 columns, 100 items take 13 rows of at least 100 points each in a view 400 high, so
    // the last item lies far out of view while the first is in it.
    const Case cases[] = {
        {"another folder", [](const GridItemList&) { return test::gridItems(100, "other"); }, false},
        {"a rescan of the same folder", [](const GridItemList& shown) { return test::copies(shown); }, false},
        {"an empty list", [](const GridItemList&) { return GridItemList{}; }, false},
        {"losing an item out of view",
         [](const GridItemList& shown) { return GridItemList(shown.begin(), shown.end() - 1); }, false},
        {"losing an item in view",
         [](const GridItemList& shown) { return GridItemList(shown.begin() + 1, shown.end()); }, true},
        {"one more item at the end",
         [](const GridItemList& shown) {
             // The new item lands at index 100, in the 13th row and so out of view as well. An
             // addition there still animates, whereas a loss there does not.
             GridItemList more = shown;
             more.push_back(test::gridItems(1, "new")[0]);
             return more;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same settled list; show() also waits out a transition the
        // previous case left running.
        show(test::gridItems(100));
        grid->setItems(c.next(items));
        EXPECT_EQ(grid->layoutTransition().isActive(), c.animates);
    }
}

TEST_F(LayoutTransitionTest, ReplacingItemsMidTransitionStartsFromWhereTheyAreDrawn) {
    show(test::gridItems(20));
    grid->setItems(without({3}));
    clock.advance(0.1);
    // Read before the second setItems, while item-p4 is still between cells 4 and 3.
    const GridRectF drawn = grid->layoutTransition().displayedRect("item-p4", cell(3));
    // Both positions refer to the original 20 items, so item 3 stays away and item 5 now goes too.
    // item-p4 keeps index 3 as its target, and the new transition has to start at the drawn place
    // or the item would jump.
    grid->setItems(without({3, 5}));
    ASSERT_TRUE(grid->layoutTransition().isActive());
    ASSERT_TRUE(grid->layoutTransition().old().rectOf("item-p4"));
    EXPECT_EQ(*grid->layoutTransition().old().rectOf("item-p4"), drawn);
}

TEST_F(LayoutTransitionTest, SelectionSurvivesOnlyWhileListed) {
    show(test::gridItems(10));
    grid->setSelectedItemID("item-p2");
    grid->selection().multi() = {"item-p1", "item-p2", "item-p3"};
    // New objects with the same IDs: the selection is matched by ID, not by object.
    grid->setItems(test::copies(items));
    EXPECT_TRUE(delegate->multiSelections.empty()) << "nothing lost, nothing reported";
    EXPECT_EQ(grid->selectedItemID(), "item-p2");

    grid->setItems(without({2}));
    EXPECT_FALSE(grid->selectedItemID()) << "dropped without a selection callback";
    ASSERT_EQ(delegate->multiSelections.size(), 1u);
    // Sorted on a copy, as only the membership of the reported selection matters here, not its
    // order.
    auto reported = delegate->multiSelections[0];
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"item-p1", "item-p3"}));
    EXPECT_TRUE(delegate->callsOf("selection").empty());
}

}  // namespace
}  // namespace vt
