// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "Utils/UI/ScrollbarView.h"
#include "GridHostTestSupport.h"
#include "support/GlobalThreadPoolHold.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;

std::vector<BrowserItem> nowherePhotos(int count) {
    std::vector<BrowserItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(BrowserItem::image(ImageFile("/nowhere/p" + std::to_string(i) + ".jpg", Date{})));
    return items;
}

// The embedded grid: the host fills the grid view, the scroll bar follows its layout and
// drives the bound offset, and closing it leaves no registration behind.
TEST(SkiaGridView, HostsTheGridUnderAScrollbar) {
    test::uiTestApplication();
    test::ManualClockScope clock;
    double scroll = 0;
    double content = 0;
    SkiaGridRepresentable state;
    state.scrollOffset = {[&] { return scroll; }, [&](double v) { scroll = v; }};
    state.thumbnailSize = {[] { return 100.0; }, {}};
    state.contentHeight = {[&] { return content; }, [&](double v) { content = v; }};
    state.items = nowherePhotos(200);

    SkiaGridHostServices services = test::inertGridHostServices();
    {
        SkiaGridView view(state, services);
        view.resize(1000, 400);
        view.show();
        view.update(state);
        clock.advance(0.1);

        ASSERT_EQ(view.gridView().core().items().size(), 200u);
        EXPECT_EQ(view.scrollbar().geometry(), QRect(1000 - SkiaGridView::kScrollbarWidth, 0, 12, 400));
        EXPECT_GT(content, 400);
        EXPECT_DOUBLE_EQ(view.scrollbar().contentHeight(), content);

        emit view.scrollbar().scrollOffsetChanged(300);
        EXPECT_DOUBLE_EQ(scroll, 300);
        EXPECT_DOUBLE_EQ(view.gridView().core().scrollOffset(), 300);
        EXPECT_TRUE(activeGridSelectionProvider().lock());
    }
    clock.advance(0.1);
    EXPECT_FALSE(activeGridSelectionProvider().lock());
}

// The scroll bar repaints over the view's full height with every scrolled frame: Qt's raster
// engine handed its translucent track to its thread pool and slept until that was done, most of
// a frame beside busy processes. It paints on its own thread, track and thumb.
TEST(SkiaGridView, TheScrollbarPaintsWithoutWaitingForOtherThreads) {
    test::uiTestApplication();
    ScrollbarView bar;
    bar.resize(SkiaGridView::kScrollbarWidth, 1000);
    bar.setViewHeight(1000);
    bar.setContentHeight(4000);
    bar.setScrollOffset(1500);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF1A1A1A);
    test::GlobalThreadPoolHold hold;
    bar.render(&image);
    EXPECT_TRUE(hold.releaseUnneeded());
    std::set<QRgb> column;
    for (int y = 0; y < image.height(); ++y) column.insert(image.pixel(SkiaGridView::kScrollbarWidth / 2, y));
    EXPECT_GE(column.size(), 2u);
    EXPECT_EQ(column.count(0xFF1A1A1A), 0u);
}

// A parent that pushes its whole state back the moment the grid writes the offset, as the
// browser window does: the wheel and the page keys scroll, the write replaces the binding
// that is running, and the scroll bar's echo of a pushed offset is not taken for a drag.
TEST(SkiaGridView, ScrollingSurvivesAParentThatPushesBackAtOnce) {
    test::uiTestApplication();
    test::ManualClockScope clock;
    double scroll = 0;
    int writes = 0;
    SkiaGridRepresentable state;
    std::unique_ptr<SkiaGridView> view;
    state.scrollOffset = {[&] { return scroll; }, [&, text = std::string(64, 'x')](double v) {
                              scroll = v;
                              ++writes;
                              view->update(state);
                              EXPECT_EQ(text.size(), 64u);
                          }};
    state.thumbnailSize = {[] { return 100.0; }, {}};
    state.items = nowherePhotos(200);
    // A selection of its own, or the grid would select the first photo and scroll to it.
    state.selectedImageURL = "/nowhere/p0.jpg";
    SkiaGridHostServices services = test::inertGridHostServices();

    view = std::make_unique<SkiaGridView>(state, services);
    view->resize(1000, 400);
    view->show();
    view->update(state);
    clock.advance(0.1);
    writes = 0;

    QWheelEvent notch(QPointF(500, 200), QPointF(500, 200), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view->gridView(), &notch);
    clock.advance(0.1);
    EXPECT_GT(scroll, 0);
    const double afterWheel = scroll;

    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&view->gridView(), &pageDown);
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(scroll, afterWheel + 390);
    EXPECT_DOUBLE_EQ(view->scrollbar().scrollOffset(), scroll);
    EXPECT_EQ(writes, 2) << "one write per scroll, no echo from the scroll bar";
    view.reset();
    clock.advance(0.1);
}

// The browser window takes the grid's selection at once and pushes its whole state back while
// the grid is still reporting the scroll that brought the selection into view; the binding
// then still holds the offset from before. Down from the last whole row must leave the selected
// cell on screen, and Home then Page Down moves one page, not back to the selection.
TEST(SkiaGridView, ArrowsScrollTheSelectionIntoViewUnderAParentThatPushesTheSelectionBack) {
    test::uiTestApplication();
    test::ManualClockScope clock;
    double scroll = 0;
    SkiaGridRepresentable state;
    std::unique_ptr<SkiaGridView> view;
    // As the browser window: a write of the grid's own offset is not pushed back.
    state.scrollOffset = {[&] { return scroll; }, [&](double v) { scroll = v; }};
    state.thumbnailSize = {[] { return 100.0; }, {}};
    state.items = nowherePhotos(200);
    state.selectedImageURL = "/nowhere/p0.jpg";
    SkiaGridHostServices services = test::inertGridHostServices();
    services.selectImage = [&](const std::optional<fs::path>& url) {
        state.selectedImageURL = url;
        view->update(state);
    };
    view = std::make_unique<SkiaGridView>(state, services);
    view->resize(1000, 400);
    view->show();
    view->update(state);
    clock.advance(0.1);
    GridViewCore& grid = view->gridView().core();
    ASSERT_EQ(grid.columns(), 8);

    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view->gridView(), &event);
        clock.advance(0.1);
    };
    // Rows start at 12, 124, 236 and 348: the fourth row is cut by the bottom edge at 400.
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    ASSERT_EQ(grid.selectedItemID(), grid.items()[24]->itemID);
    const GridRect selected = grid.cellRectForIndex(24);
    EXPECT_GE(selected.top(), 0);
    EXPECT_LE(selected.bottom(), 400) << "the selected cell lies below the screen, scroll " << grid.scrollOffset();
    EXPECT_DOUBLE_EQ(scroll, grid.scrollOffset());

    press(Qt::Key_Home);
    EXPECT_DOUBLE_EQ(grid.scrollOffset(), 0);
    press(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(grid.scrollOffset(), 390) << "one page of 400 points less a 10-point strip";
    EXPECT_DOUBLE_EQ(scroll, 390);
    EXPECT_EQ(grid.selectedItemID(), grid.items()[24]->itemID);
    view.reset();
    clock.advance(0.1);
}

// The window is activated after it shows its children (as a window manager does, later still
// on a busy machine): the grid that appeared before that must still get the keys, not the
// window's first button; a text field being typed in keeps them.
TEST(SkiaGridView, TakesTheKeysFromAWindowActivatedAfterItAppeared) {
    test::uiTestApplication();
    test::ManualClockScope clock;
    double scroll = 0;
    SkiaGridRepresentable state;
    state.scrollOffset = {[&] { return scroll; }, [&](double v) { scroll = v; }};
    state.thumbnailSize = {[] { return 100.0; }, {}};
    state.items = nowherePhotos(20);
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "a text field being typed in" : "a button first in the window");
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        QWidget* first = typing ? static_cast<QWidget*>(new QLineEdit) : new QPushButton("Favourites");
        layout->addWidget(first);
        if (typing) first->setFocus();
        auto* grid = new SkiaGridView(state, test::inertGridHostServices());
        layout->addWidget(grid);
        window->resize(800, 600);
        window->show();
        ASSERT_FALSE(window->isActiveWindow()) << "the platform activated the window as it showed";
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(QApplication::focusWidget(), typing ? first : static_cast<QWidget*>(&grid->gridView()));
        window.reset();
        clock.advance(0.1);
    }
}

}  // namespace
}  // namespace vt
