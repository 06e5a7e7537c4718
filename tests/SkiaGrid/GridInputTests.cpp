// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "SkiaGrid/Input/GridArrowNavigation.h"
#include "SkiaGrid/Input/GridInput.h"
#include "SkiaGrid/Input/GridKeyCode.h"
#include "SkiaGrid/Input/GridRatingClick.h"
#include "Metadata/Sidecar/SidecarDropFile.h"
#include "SkiaGrid/Input/GridXMPDrop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vt {
namespace {

// A grid 1000 × 400 points of 200-point cells: four columns, cell i at
// (12 + 212 × column, 12 + 212 × row), with its delegate's calls recorded.
class GridInputTest : public ::testing::Test {
protected:
    // Runs before each test with ten items in place. A test that needs another list calls show
    // again, which replaces these items and starts the recording afresh.
    void SetUp() override {
        grid->setDelegate(delegate);
        grid->setFrameSize(1000, 400, false);
        show(test::gridItems(10));
    }

    // Keeps the list in the fixture as well as handing it to the grid. Both refer to the same
    // items, so a test can change items[8]->isFolder after this call, or read items[0]->rating to
    // see what the grid did. The records are cleared last, so the calls that setting up causes
    // don't count towards a test.
    void show(GridItemList list) {
        grid->setItems(items = std::move(list));
        grid->setThumbnailSize(200);
        clock.advance(1.1);
        delegate->calls.clear();
        delegate->multiSelections.clear();
    }

    GridPoint centerOf(std::size_t index) const { return grid->cellRectForIndex(index).center(); }

    // Sends a press and its release at the centre of the cell. The click count is passed as given,
    // so click(2, 0, 2) is a second click by itself, with no first click sent before it. Tests
    // that look at the state between press and release call mouseDown directly.
    void click(std::size_t index, std::uint64_t modifiers = 0, std::int64_t clicks = 1) {
        input.mouseDown({centerOf(index), clicks, modifiers});
        input.mouseUp();
    }

    // Sorted so that a comparison doesn't depend on the order in which the selection holds its
    // members. The order is that of strings: "item-p10" would come before "item-p2", which matters
    // for expectations in lists of more than ten items.
    std::vector<std::string> multi() const {
        std::vector<std::string> ids(grid->selection().multi().begin(), grid->selection().multi().end());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::string primary() const { return grid->selectedItemID().value_or("none"); }

    // The point of a rating slot (0 = no rating, 1…5 stars) of a cell.
    GridPoint slotPoint(std::size_t index, int slot) const {
        // The row is worked out from the cell's rectangle and the labels setting, not from the
        // item. That is why this also gives a point on a folder, which the rating test needs to
        // show that a press there is refused.
        const auto row = PBRatingRow::forCell(GridRectF::from(grid->cellRectForIndex(index)), grid->labelsOn());
        return {row->slotCenterX(slot), row->centerY};
    }

    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::shared_ptr<GridViewCore> grid = GridViewCore::create(test::ampleOptions());
    GridInput input{*grid};
    GridItemList items;
};

// The steps share one grid and build on each other, so their order is part of the test. The shift
// run from 2 back to 0, for instance, replaces the run 2–5 left by the step before, and the folder
// then joins items 0–2.
TEST_F(GridInputTest, ClicksFollowTheSelectionRules) {
    items[8]->isFolder = true;
    constexpr std::uint64_t cmd = kGridModifierCommand;
    constexpr std::uint64_t shift = kGridModifierShift;
    struct Step {
        const char* what;
        std::int64_t index;  // −1: select all images
        std::uint64_t modifiers;
        const char* primary;
        std::vector<std::string> multi;
        std::vector<std::string> calls;
    };
    // An empty last field means that the primary was not reported. The toggle on item 2 does
    // report it although nothing changes, while taking item 1 out does not, since item 2 stays the
    // primary.
    const std::vector<Step> steps = {
        {"shift without a primary: a run of one", 3, shift, "none", {"item-p3"}, {}},
        {"plain click empties the run", 1, 0, "item-p1", {}, {"selection item-p1"}},
        {"command-click takes the primary in", 2, cmd, "item-p2", {"item-p1", "item-p2"}, {"selection item-p2"}},
        {"command-click on a member removes it", 1, cmd, "item-p2", {"item-p2"}, {}},
        {"a toggle never empties the multi-selection", 2, cmd, "item-p2", {"item-p2"}, {"selection item-p2"}},
        {"shift extends from the primary", 5, shift, "item-p2",
         {"item-p2", "item-p3", "item-p4", "item-p5"}, {}},
        {"shift backwards", 0, shift, "item-p2", {"item-p0", "item-p1", "item-p2"}, {}},
        {"command-click adds a folder", 8, cmd, "item-p8", {"item-p0", "item-p1", "item-p2", "item-p8"},
         {"selection item-p8"}},
        {"select all: images only, the first image leads", -1, 0, "item-p0",
         {"item-p0", "item-p1", "item-p2", "item-p3", "item-p4", "item-p5", "item-p6", "item-p7", "item-p9"},
         {"selection item-p0"}},
        {"select all again: nothing to report", -1, 0, "item-p0",
         {"item-p0", "item-p1", "item-p2", "item-p3", "item-p4", "item-p5", "item-p6", "item-p7", "item-p9"}, {}},
    };
    for (const Step& step : steps) {
        delegate->calls.clear();
        // The reports pile up over the steps, so the count is taken before the click and must have
        // grown after it. This holds even where the members stay the same, as in the second select
        // all: "nothing to report" there concerns the primary alone.
        const std::size_t reports = delegate->multiSelections.size();
        if (step.index < 0)
            grid->selectAllImages();
        else
            click(std::size_t(step.index), step.modifiers);
        EXPECT_EQ(primary(), step.primary) << step.what;
        EXPECT_EQ(multi(), step.multi) << step.what;
        EXPECT_EQ(delegate->callsOf("selection"), step.calls) << step.what;
        EXPECT_GT(delegate->multiSelections.size(), reports) << step.what << ": the multi-selection is reported";
    }

    // A click between the cells changes nothing.
    delegate->calls.clear();
    // Row 1 covers y 224 to 424, so y 390 is level with cells. The miss comes from x: the last
    // column ends at 12 + 212 × 3 + 200 = 848, far left of 998.
    input.mouseDown({{1000 - 2, 390}, 1, 0});
    EXPECT_EQ(primary(), "item-p0");
    EXPECT_EQ(multi().size(), 9u);
    EXPECT_TRUE(delegate->calls.empty());
}

// Shows that the open follows the selection within one click: the double click on item 2 finds it
// selected and reports just the open, while the one on item 3 reports the selection first.
TEST_F(GridInputTest, DoubleClicksOpen) {
    click(2);
    click(2, 0, 2);
    click(2, kGridModifierOption, 2);
    click(3, kGridModifierCommand, 2);  // a modified double click selects and opens
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"selection item-p2", "open item-p2", "alt item-p2",
                                                         "selection item-p3", "open item-p3"}));
    // Three double clicks leave two entries, because the one with Option goes to the delegate's
    // alternative call and not to its open call.
    EXPECT_EQ(delegate->openModifiers, (std::vector<std::uint64_t>{0, kGridModifierCommand}));
}

// Calls arrowTarget by itself, without a grid. An empty result means that the selection has
// nowhere to go, which differs from a target equal to the current index.
TEST(GridArrowNavigation, WrapsSidewaysAndStopsAtTheEnds) {
    // Ten items in four columns: rows 0–3, 4–7, 8–9.
    struct Case {
        std::size_t current;
        std::int64_t dx, dy;
        std::optional<std::size_t> target;
    };
    // Sideways moves count through the list and wrap, so 3 goes to 4 and 9 to 0. Vertical moves
    // add or take four: 6 + 4 = 10 is past the last index, but row 2 exists below row 1, so the
    // move ends on 9. From 8 there is no row below, and the result is empty, not 9.
    const Case cases[] = {
        {0, -1, 0, 9},            // left on the first item wraps to the last
        {9, 1, 0, 0},             // right on the last wraps to the first
        {3, 1, 0, 4},             // right runs on into the next row
        {1, 0, 1, 5},
        {5, 0, 1, 9},
        {6, 0, 1, 9},             // into an empty slot of the last row: the last item
        {7, 0, 1, 9},
        {8, 0, 1, std::nullopt},  // already on the last row
        {9, 0, 1, std::nullopt},
        {2, 0, -1, std::nullopt}, // up on the first row
        {6, 0, -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrowTarget(c.current, c.dx, c.dy, 4, 10), c.target) << c.current << " by " << c.dx << "," << c.dy;
    // With a single item the first row is also the last, so falling back to the last item must not
    // apply here.
    EXPECT_EQ(arrowTarget(0, 0, 1, 4, 1), std::nullopt);
}

// The grid has four columns, so the selection goes 0, 4, 5 with down and right, then 1 and 0 with
// up and left. The way back ends on the first item, which the opening keys then act on.
TEST_F(GridInputTest, KeysMoveOpenAndGoToTheDelegateFirst) {
    EXPECT_TRUE(input.keyDown({kGridKeyDownArrow, 0, false}));
    EXPECT_EQ(primary(), "item-p0") << "without a selection an arrow selects the first item";
    EXPECT_TRUE(input.keyDown({kGridKeyDownArrow, 0, false}));
    EXPECT_TRUE(input.keyDown({kGridKeyRightArrow, 0, false}));
    EXPECT_EQ(primary(), "item-p5");
    EXPECT_TRUE(input.keyDown({kGridKeyUpArrow, 0, false}));
    EXPECT_TRUE(input.keyDown({kGridKeyLeftArrow, 0, false}));
    EXPECT_EQ(primary(), "item-p0");
    // The modifiers held with an opening key travel on to the delegate, as they do for a double
    // click, so the three opens must carry Shift three times.
    for (int key : {kGridKeyReturn, kGridKeySpace, kGridKeyKeypadEnter})
        EXPECT_TRUE(input.keyDown({key, kGridModifierShift, false}));
    EXPECT_EQ(delegate->callsOf("open").size(), 3u);
    EXPECT_EQ(delegate->openModifiers, (std::vector<std::uint64_t>(3, kGridModifierShift)));
    EXPECT_FALSE(input.keyDown({kGridKeyA, 0, false})) << "not a key of the grid";
    // Five arrows, three opening keys and the A make nine. The A counts although keyDown returned
    // false for it: the delegate is asked before the grid decides whether the key is one of its
    // own.
    EXPECT_EQ(delegate->keys.size(), 9u) << "the delegate saw every key first";

    // A key that the delegate consumes counts as handled, so keyDown still returns true, yet the
    // grid neither moves nor opens. The recorded calls are cleared first so that the earlier opens
    // don't hide this.
    delegate->consumeKeys = true;
    delegate->calls.clear();
    EXPECT_TRUE(input.keyDown({kGridKeyRightArrow, 0, false}));
    EXPECT_TRUE(input.keyDown({kGridKeyReturn, 0, false}));
    EXPECT_EQ(primary(), "item-p0");
    EXPECT_TRUE(delegate->calls.empty());
}

// The keys a scroll view gives: ten rows of 212 points make 2132 points of content in a
// 400-point view, so a page is 390 points and the end is at 1732.
TEST_F(GridInputTest, PageKeysHomeAndEndScrollAndLeaveTheSelection) {
    // Ten items would fill three rows and 648 points, too short for these steps. Item 1 is
    // selected so that the last check can tell a key that scrolls from one that moves the
    // selection.
    show(test::gridItems(40));
    click(1);
    delegate->calls.clear();
    // The offsets are held between 0 and 1732. Page Down at the end would reach 1732 + 390 = 2122
    // and stays at 1732; Page Up from there gives 1342. Home and End do the same with Command held
    // as End does without it.
    const struct {
        int key;
        std::uint64_t modifiers;
        double offset;
    } steps[] = {
        {kGridKeyPageDown, 0, 390},
        {kGridKeyPageDown, 0, 780},
        {kGridKeyEnd, 0, 1732},
        {kGridKeyPageDown, 0, 1732},
        {kGridKeyPageUp, 0, 1342},
        {kGridKeyHome, kGridModifierCommand, 0},
        {kGridKeyPageUp, 0, 0},
        {kGridKeyEnd, kGridModifierCommand, 1732},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(input.keyDown({step.key, step.modifiers, false}));
        EXPECT_DOUBLE_EQ(grid->scrollOffset(), step.offset) << "key " << step.key;
        EXPECT_EQ(delegate->calls.back(), "scroll " + test::number(step.offset));
    }
    EXPECT_EQ(primary(), "item-p1");
}

TEST(GridRatingClick, SlotsSplitTheGapsEvenly) {
    const PBRatingRow row{5, 14, 100, 50, 0};  // radius 5, gap 4: slot k spans 98 + 14k … 112 + 14k
    struct Case {
        double x, y;
        std::optional<int> slot;
    };
    // A slot owns its lower edge but not its upper one: 112 belongs to slot 1, not slot 0, and
    // 182, the end of slot 5, belongs to none. The same holds vertically, where the row reaches 9
    // points either way from y 50: 41 hits and 59 misses.
    const Case cases[] = {
        {97.9, 50, std::nullopt}, {98, 50, 0},  {111.9, 50, 0}, {112, 50, 1},     {167.9, 50, 4},
        {168, 50, 5},             {181.9, 50, 5}, {182, 50, std::nullopt},        {105, 41, 0},
        {105, 40.9, std::nullopt}, {105, 58.9, 0}, {105, 59, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ratingSlotAtPoint(row, {c.x, c.y}), c.slot) << c.x << "," << c.y;

    // The first argument is the clicked slot and the second the current rating. Slot 0 gives 0
    // whatever the rating was, and a star equal to the rating also gives 0.
    EXPECT_EQ(ratingForClickedSlot(3, 0), 3);
    EXPECT_EQ(ratingForClickedSlot(3, 3), 0) << "the current star clears";
    EXPECT_EQ(ratingForClickedSlot(0, 0), 0);
    EXPECT_EQ(ratingForClickedSlot(0, 4), 0);
}

// A press on the stars rates only when it has no modifier and its cell is already selected.
// Otherwise it acts as a click on the cell would, so the steps depend on the selection left by
// those before them.
TEST_F(GridInputTest, RatingRowClicksRateSelectedFilesOnly) {
    items[1]->isFolder = true;
    click(0);
    delegate->calls.clear();
    struct Step {
        const char* what;
        std::size_t index;
        int slot;
        std::uint64_t modifiers;
        std::int64_t rating;  // of item 0 afterwards
        std::vector<std::string> calls;
    };
    // Item 0 keeps its 5 through the last three steps. By then item 2 is the primary, so the
    // Command-click brings item 0 back in as the primary, and the Shift-click extends from it
    // without reporting a new one.
    const Step steps[] = {
        {"a star", 0, 3, 0, 3, {"rating 3 item-p0"}},
        {"the current star clears", 0, 3, 0, 0, {"rating 0 item-p0"}},
        {"no rating at 0 is still reported", 0, 0, 0, 0, {"rating 0 item-p0"}},
        {"five stars", 0, 5, 0, 5, {"rating 5 item-p0"}},
        {"an unselected cell is selected, not rated", 2, 2, 0, 5, {"selection item-p2"}},
        {"command-click on stars toggles", 0, 1, kGridModifierCommand, 5, {"selection item-p0"}},
        {"shift-click on stars extends", 3, 1, kGridModifierShift, 5, {}},
    };
    for (const Step& step : steps) {
        delegate->calls.clear();
        // The checks stand between press and release: the rating changes on the press already, not
        // when the button comes up.
        input.mouseDown({slotPoint(step.index, step.slot), 1, step.modifiers});
        EXPECT_EQ(items[0]->rating, step.rating) << step.what;
        EXPECT_EQ(delegate->calls, step.calls) << step.what;
        input.mouseUp();
    }
    // The press on its second star selected the item and must not have rated it as well.
    EXPECT_EQ(items[2]->rating, 0);

    // A selected folder has no rating row.
    click(1);
    delegate->calls.clear();
    EXPECT_FALSE(input.handleRatingClickAtPoint(slotPoint(1, 2)));
    EXPECT_TRUE(delegate->callsOf("rating").empty());
}

// A press on a cell arms a drag, mouseDragged hands out the item once the pointer has gone far
// enough, and the two session calls post the notifications. The input here is a second one on the
// same grid, given a notification center of the test's own.
TEST_F(GridInputTest, DragsStartAfterFivePointsAndPostTheirNotifications) {
    platform::NotificationCenter center;
    GridInput dragInput(*grid, &center);
    std::vector<std::string> posted;
    for (const char* name : {"PBGridDragBegan", "PBGridDragEnded"})
        center.addObserver(name, nullptr, [&posted](const platform::Notification& note) { posted.push_back(note.name); });

    const GridPoint down = centerOf(2);
    dragInput.mouseDown({down, 1, 0});
    EXPECT_EQ(dragInput.mouseDownItem(), items[2]);
    // The distance is the straight line from the press: √(3² + 3.9²) is about 4.92, and √(3² + 4²)
    // is exactly 5, which is enough. It is not measured from the last move, since the two points
    // are just 0.1 apart.
    EXPECT_FALSE(dragInput.mouseDragged({down.x + 3, down.y + 3.9})) << "4.9 points";
    EXPECT_EQ(dragInput.mouseDragged({down.x + 3, down.y + 4}), items[2]) << "5 points";
    EXPECT_TRUE(dragInput.isDragging());
    EXPECT_FALSE(dragInput.mouseDragged({down.x + 30, down.y})) << "one drag per press";
    dragInput.dragSessionWillBegin();
    dragInput.dragSessionEnded();
    EXPECT_EQ(posted, (std::vector<std::string>{"PBGridDragBegan", "PBGridDragEnded"}));
    EXPECT_FALSE(dragInput.isDragging());
    EXPECT_FALSE(dragInput.mouseDownItem());

    // No drag from a click on the rating row, from between the cells, or after the release.
    const GridPoint star = slotPoint(2, 4);
    // Item 2 is still selected from the press above, so this press goes to its rating row. Moving
    // 20 points would otherwise be well past the threshold.
    dragInput.mouseDown({star, 1, 0});
    EXPECT_FALSE(dragInput.mouseDragged({star.x + 20, star.y}));
    dragInput.mouseDown({{990, 390}, 1, 0});
    EXPECT_FALSE(dragInput.mouseDragged({900, 300}));
    dragInput.mouseDown({down, 1, 0});
    dragInput.mouseUp();
    EXPECT_FALSE(dragInput.mouseDragged({down.x + 20, down.y}));
}

TEST_F(GridInputTest, AliasBadgeClickSelectsTheOrigin) {
    // Twenty items: the alias in cell 1 points at item 17, in row 4, out of view.
    auto list = test::gridItems(20);
    list[1]->isAlias = true;
    list[1]->aliasOriginURL = list[17]->url();
    show(list);
    const GridRect cell = grid->cellRectForIndex(1);
    // Cell 1 starts at x 224 and ends at y 212, so this is the point (234, 172). The two misses
    // below move one coordinate each, to 54 points from the left and to 26 above the bottom, and
    // so bound the badge on those sides.
    const GridPoint badge{cell.left() + 10, cell.bottom() - 40};
    EXPECT_EQ(input.aliasOriginIndexAtPoint(badge), 17);
    EXPECT_EQ(input.aliasOriginIndexAtPoint({cell.left() + 54, cell.bottom() - 40}), -1);
    EXPECT_EQ(input.aliasOriginIndexAtPoint({cell.left() + 10, cell.bottom() - 26}), -1);
    EXPECT_EQ(input.aliasOriginIndexAtPoint(centerOf(0)), -1) << "no alias";

    input.mouseDown({badge, 1, 0});
    EXPECT_EQ(primary(), "item-p17");
    EXPECT_EQ(delegate->callsOf("selection"), (std::vector<std::string>{"selection item-p17"}));
    // Row 4 starts at 12 + 212 × 4 = 860, below the 400-point view, so the grid has to scroll to
    // show item 17.
    EXPECT_GT(grid->scrollOffset(), 0) << "the origin scrolled into view";
    EXPECT_FALSE(input.mouseDownItem()) << "a badge click starts no drag";

    // An origin that is not listed: the click is an ordinary one.
    items[1]->aliasOriginURL = "/elsewhere/original.jpg";
    // The badge point was worked out at offset 0. Without going back there it would lie over
    // another cell, because the click before scrolled the grid.
    grid->setScrollOffset(0);
    input.mouseDown({badge, 1, 0});
    EXPECT_EQ(primary(), "item-p1");
}

// The Shift-click leaves items 1 to 3 selected with item 1 as the primary. The context click lands
// on item 2, a member of that run, and still reduces the selection to that item. Away from the
// cells it returns no item and leaves the selection alone.
TEST_F(GridInputTest, ContextClickCollapsesTheMultiSelection) {
    click(1);
    click(3, kGridModifierShift);
    delegate->calls.clear();
    EXPECT_EQ(input.contextMenuItemAtPoint(centerOf(2)), items[2]);
    EXPECT_EQ(primary(), "item-p2");
    EXPECT_TRUE(multi().empty());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"selection item-p2"}));
    EXPECT_FALSE(input.contextMenuItemAtPoint({995, 395}));
    EXPECT_EQ(primary(), "item-p2");
}

TEST_F(GridInputTest, SidecarDropsLandOnFilesOnly) {
    items[1]->isFolder = true;
    // The search takes the first file with a matching extension, whatever its case: the text file
    // is passed over and the .XMP wins over the .acr after it. A file named just "xmp" has no
    // extension and does not match.
    const std::vector<std::filesystem::path> sidecar = {"/tmp/notes.txt", "/tmp/IMG_1.XMP", "/tmp/other.acr"};
    const std::vector<std::filesystem::path> noSidecar = {"/tmp/a.jpg", "/tmp/xmp"};
    EXPECT_EQ(sidecarFileOfDrop(sidecar), std::filesystem::path("/tmp/IMG_1.XMP"));
    EXPECT_EQ(sidecarFileOfDrop({"/tmp/b.Acr"}), std::filesystem::path("/tmp/b.Acr"));
    EXPECT_FALSE(sidecarFileOfDrop(noSidecar));

    EXPECT_FALSE(updateXMPDrag(*grid, sidecar, centerOf(0))) << "a delegate without the drop method takes none";
    delegate->takesDrops = true;
    struct Case {
        const char* what;
        const std::vector<std::filesystem::path>* files;
        GridPoint at;
        bool copy;
        std::int64_t ring;
    };
    // The first case puts the ring on cell 2, so the second also shows that moving on to a folder
    // takes it away again.
    const Case cases[] = {
        {"over a photo", &sidecar, centerOf(2), true, 2},
        {"over a folder", &sidecar, centerOf(1), false, -1},
        {"between cells", &sidecar, {995, 395}, false, -1},
        {"without a sidecar", &noSidecar, centerOf(2), false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updateXMPDrag(*grid, *c.files, c.at), c.copy) << c.what;
        EXPECT_EQ(grid->xmpDropIndex(), c.ring) << c.what;
    }
    updateXMPDrag(*grid, sidecar, centerOf(2));
    endXMPDrag(*grid);
    EXPECT_EQ(grid->xmpDropIndex(), -1);

    EXPECT_FALSE(performXMPDrop(*grid, sidecar, centerOf(1)));
    EXPECT_FALSE(performXMPDrop(*grid, noSidecar, centerOf(2)));
    // Puts the ring up again, so that the -1 after the drop shows that the drop itself removed it.
    updateXMPDrag(*grid, sidecar, centerOf(3));
    EXPECT_TRUE(performXMPDrop(*grid, sidecar, centerOf(3)));
    EXPECT_EQ(grid->xmpDropIndex(), -1);
    // The two refused drops must not have reached the delegate, so the record holds the accepted
    // one alone, with the sidecar picked from the three files.
    EXPECT_EQ(delegate->callsOf("drop"), (std::vector<std::string>{"drop /tmp/IMG_1.XMP item-p3"}));
}

TEST_F(GridInputTest, HostUpdatesChangeMatchingCells) {
    auto list = test::gridItems(4);
    list[2]->setURL(list[0]->url());  // the same file listed twice
    list[3]->setURL(list[0]->url());
    list[3]->isFolder = true;
    show(list);

    // From another thread the change waits for the main queue.
    std::thread([&] { grid->setRatingForURL(4, items[0]->url()); }).join();
    EXPECT_EQ(items[0]->rating, 0);
    // The thread has been joined by now, so its call had returned before the rating was read as 0.
    // The change was waiting in the queue, and not merely late; draining runs it on this thread.
    platform::MainQueue::drain();
    EXPECT_EQ(items[0]->rating, 4);
    EXPECT_EQ(items[2]->rating, 4);
    EXPECT_EQ(items[3]->rating, 0) << "folders take no rating";
    EXPECT_EQ(items[1]->rating, 0);

    grid->setLabelColorForURL(0xFFFF0000u, items[0]->url());
    EXPECT_EQ(items[2]->labelColor, 0xFFFF0000u);
    EXPECT_FALSE(items[3]->labelColor);
    grid->setLabelColorForURL(std::nullopt, items[0]->url());
    EXPECT_FALSE(items[0]->labelColor);

    // Finds its item by ID, unlike the two setters above, which go by URL and so reach both
    // entries of the same file. Here 0x4 as the second argument turns hasEdits on and 0 turns it
    // off again, while the third sets hasXMP.
    grid->applyXMPRating(2, 0x4, true, 0xFF00FF00u, "item-p1");
    EXPECT_EQ(items[1]->rating, 2);
    EXPECT_TRUE(items[1]->hasEdits);
    EXPECT_TRUE(items[1]->hasXMP);
    EXPECT_EQ(items[1]->labelColor, 0xFF00FF00u);
    grid->applyXMPRating(2, 0, false, std::nullopt, "item-p1");
    EXPECT_FALSE(items[1]->hasEdits);
    EXPECT_FALSE(items[1]->hasXMP);
    // Has no expectation of its own: an ID that is not in the list must simply be put up with.
    grid->applyXMPRating(5, 0, false, std::nullopt, "not-listed");
}

TEST_F(GridInputTest, HostSelectionIsNotReported) {
    click(1);
    click(2, kGridModifierCommand);
    delegate->calls.clear();
    // Item 3 becomes the primary without joining the members, so the primary need not be one of
    // them after a change by the host. A click would have changed both.
    grid->setSelectedItemID("item-p3");
    EXPECT_EQ(primary(), "item-p3");
    EXPECT_EQ(multi(), (std::vector<std::string>{"item-p1", "item-p2"})) << "the multi-selection stays";
    grid->setSelectedItemID("not-listed");
    EXPECT_EQ(primary(), "none");
    grid->selectFirstIfNone();
    EXPECT_EQ(primary(), "item-p0");
    // One report for three changes: the two made through setSelectedItemID stay silent, while
    // selectFirstIfNone reports its choice like a click and empties the multi-selection too.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"selection item-p0"}));
    EXPECT_TRUE(multi().empty());
}

}  // namespace
}  // namespace vt
