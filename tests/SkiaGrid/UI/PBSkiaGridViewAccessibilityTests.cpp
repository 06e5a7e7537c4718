// SPDX-License-Identifier: GPL-3.0-or-later
#include "../GridTestSupport.h"
#include "SkiaGrid/UI/PBGridAXCell.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>

#include <gtest/gtest.h>

namespace vt {
namespace {

// An offscreen grid of 200-point cells in four columns, 1000 × 400 points: rows 0 to 2
// are published (two in view, one below).
class PBSkiaGridViewAccessibilityTest : public ::testing::Test {
protected:
    // Every test starts from the same state: the view is shown and sized first, then filled with
    // 100 items whose first two carry the folder, type, rating and edit data that the accessible
    // texts are checked against. The items are changed before the core receives them. The
    // accessible interface is fetched last, when cells exist.
    void SetUp() override {
        test::uiTestApplication();
        GridThumbnails::Options options;
        // The shift is done in 64 bits and gives 1 GiB.
        options.budgetBytes = std::int64_t(1) << 30;
        view = std::make_unique<PBSkiaGridView>(nullptr, options);
        view->setDelegate(delegate);
        view->show();
        view->resize(1000, 400);
        QCoreApplication::processEvents();
        items = test::gridItems(100);
        items[0]->isFolder = true;
        items[0]->name = "Trip";
        items[0]->subCount = 12;
        items[0]->isSharedFolder = true;
        items[1]->fileType = "CR3";
        items[1]->rating = 2;
        items[1]->hasEdits = true;
        view->core().setItems(items);
        view->core().setThumbnailSize(200);
        clock.advance(1.1);
        // Calls recorded while the grid was being filled are dropped, so the expected lists in the
        // tests hold only what the test itself caused.
        delegate->calls.clear();
        grid = QAccessible::queryAccessibleInterface(view.get());
    }

    // Reads the IDs in child order. The cast relies on every child of the grid being a
    // PBGridAXCell.
    std::vector<std::string> childIDs() const {
        std::vector<std::string> ids;
        for (int i = 0; i < grid->childCount(); ++i) ids.push_back(static_cast<PBGridAXCell*>(grid->child(i))->itemID());
        return ids;
    }

    // Members are destroyed in reverse order, so the view goes before the delegate and the manual
    // clock it was set up with.
    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::unique_ptr<PBSkiaGridView> view;
    GridItemList items;
    // Borrowed: Qt keeps the interface of a widget and drops it with the widget, so the fixture
    // does not delete it.
    QAccessibleInterface* grid = nullptr;
};

TEST_F(PBSkiaGridViewAccessibilityTest, TheGridIsAListOfItsVisibleCells) {
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), "Thumbnails");
    // Three published rows of four cells, although the third lies below the view.
    ASSERT_EQ(grid->childCount(), 12);

    QAccessibleInterface* folder = grid->child(0);
    EXPECT_EQ(folder->role(), QAccessible::Grouping);
    EXPECT_EQ(folder->text(QAccessible::Name), "Folder Trip");
    EXPECT_EQ(folder->text(QAccessible::Value), "12 items, shared");
    EXPECT_EQ(folder->parent(), grid);
    QAccessibleInterface* photo = grid->child(1);
    EXPECT_EQ(photo->role(), QAccessible::Graphic);
    EXPECT_EQ(photo->text(QAccessible::Name), "p1.jpg");
    EXPECT_EQ(photo->text(QAccessible::Value), "CR3, 2 stars, edited");
    EXPECT_EQ(grid->child(5)->text(QAccessible::Value), "") << "no type, no badges: no value";
    EXPECT_EQ(grid->child(1), photo) << "the same cell on every question";

    // Frames in screen coordinates, cut to the view.
    EXPECT_EQ(photo->rect(), QRect(view->mapToGlobal(QPoint(224, 12)), QSize(200, 200)));
    // Row 1 begins at 12 + 212 = 224 and would end at 424; the view ends at 400, which leaves 176
    // points.
    EXPECT_EQ(grid->child(5)->rect().height(), 400 - 224) << "row 1 is cut by the bottom edge";
    // Row 2 begins at 12 + 2 × 212 = 436, past the bottom edge at 400. The cell is still a child,
    // but with an empty frame.
    EXPECT_TRUE(grid->child(9)->rect().isEmpty()) << "row 2 is below the view";
    // The question is put in screen coordinates, like the frames, so the centre of a cell's frame
    // must lead back to that cell.
    EXPECT_EQ(grid->childAt(photo->rect().center().x(), photo->rect().center().y()), photo);
    EXPECT_EQ(grid->focusChild(), grid) << "nothing selected: the view itself";
}

TEST_F(PBSkiaGridViewAccessibilityTest, PressSelectsAndOpenOpens) {
    QAccessibleInterface* photo = grid->child(3);
    QAccessibleActionInterface* actions = photo->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Open"}));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view->core().selectedItemID(), "item-p3");
    EXPECT_TRUE(photo->state().selected);
    EXPECT_FALSE(grid->child(1)->state().selected);
    EXPECT_EQ(grid->focusChild(), photo);
    actions->doAction("Open");
    // Opening an item that is already selected adds no second selection call.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"selection item-p3", "open item-p3"}));
    // An action carries no keyboard state, so the open arrives with no modifiers.
    EXPECT_EQ(delegate->openModifiers, std::vector<std::uint64_t>{0});

    // A multi-selection decides what counts as selected.
    view->core().extendMultiSelectToIndex(5);
    // Item 3 is the primary and the range runs from 3 to 5, so cell 4 counts as selected without
    // being the primary.
    EXPECT_TRUE(grid->child(4)->state().selected);

    // A cell whose item left the list answers nothing and fails its actions.
    auto* cell = static_cast<PBGridAXCell*>(grid->child(2));
    // The cell was fetched before this on purpose: the test asks a cell a reader may still be
    // holding after its item has gone, not a new one made for the new list.
    view->core().setItems(test::gridItems(2, "q"));
    EXPECT_FALSE(cell->item());
    EXPECT_EQ(cell->text(QAccessible::Name), "");
    EXPECT_TRUE(cell->rect().isNull());
    EXPECT_FALSE(cell->press());
    EXPECT_FALSE(cell->confirm());
}

TEST_F(PBSkiaGridViewAccessibilityTest, ScrollingPublishesOnlyTheNewRows) {
    const auto before = childIDs();
    view->core().setScrollOffset(1272);  // six rows: rows 5 to 8 are published
    const auto after = childIDs();
    // Five rows of four: item 16 opens row 4 and item 35 closes row 8, counting rows from zero.
    ASSERT_EQ(after.size(), 20u);
    EXPECT_EQ(after.front(), "item-p16");
    EXPECT_EQ(after.back(), "item-p35");
    // The first set was items 0 to 11, so no ID may appear in both.
    for (const auto& id : before) EXPECT_EQ(std::count(after.begin(), after.end(), id), 0) << id;
}

TEST_F(PBSkiaGridViewAccessibilityTest, SelectionChangesAreAnnouncedOnlyToAListeningReader) {
    bool listening = false;
    std::vector<std::pair<QAccessible::Event, QAccessibleInterface*>> posted;
    // The hook reads the variable at each call, so turning it on later in the test takes effect
    // without setting the hook again.
    view->isScreenReaderActive = [&] { return listening; };
    // This stands in for the real posting. Type and interface are copied out, so nothing refers to
    // the event after the call.
    view->postAccessibilityEvent = [&](QAccessibleEvent& event) {
        posted.emplace_back(event.type(), event.accessibleInterface());
    };
    // These two calls leave items 3 to 5 multi-selected, which the next selection has to empty.
    view->core().selectIndex(3, true);
    view->core().extendMultiSelectToIndex(5);
    EXPECT_TRUE(posted.empty()) << "no screen reader";

    listening = true;
    view->core().selectIndex(4, true);  // empties the multi-selection, then moves the primary
    // The order matters to a reader: the change within the grid comes first, and the focus on the
    // new cell comes last, when the selection is settled.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0], std::make_pair(QAccessible::SelectionWithin, grid));
    EXPECT_EQ(posted[3], std::make_pair(QAccessible::Focus, grid->child(4)));
    posted.clear();
    view->core().setSelectedItemID("item-p1");
    EXPECT_EQ(posted.size(), 2u) << "the host's selection is announced too";
}

}  // namespace
}  // namespace vt
