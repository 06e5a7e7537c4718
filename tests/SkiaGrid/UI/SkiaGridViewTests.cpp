// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "Utils/UI/ScrollbarView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <memory>

namespace vt {
namespace {

namespace fs = std::filesystem;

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
    for (int i = 0; i < 200; ++i)
        state.items.push_back(BrowserItem::image(ImageFile("/nowhere/p" + std::to_string(i) + ".jpg", Date{})));

    SkiaGridHostServices services;
    services.isOffline = [](const fs::path&) { return false; };
    services.selectImage = [](const std::optional<fs::path>&) {};
    services.selectFolder = [](const std::optional<fs::path>&) {};
    services.refreshCurrentDirectory = [] {};
    services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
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
    for (int i = 0; i < 200; ++i)
        state.items.push_back(BrowserItem::image(ImageFile("/nowhere/p" + std::to_string(i) + ".jpg", Date{})));
    SkiaGridHostServices services;
    services.isOffline = [](const fs::path&) { return false; };
    services.selectImage = [](const std::optional<fs::path>&) {};
    services.selectFolder = [](const std::optional<fs::path>&) {};
    services.refreshCurrentDirectory = [] {};
    services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };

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

}  // namespace
}  // namespace vt
