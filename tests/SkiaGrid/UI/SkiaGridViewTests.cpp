// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "Utils/UI/ScrollbarView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vt
