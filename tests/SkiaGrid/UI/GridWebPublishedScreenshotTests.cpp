// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "SkiaGrid/Host/GridWebPublishedPhotos.h"
#include "SkiaGrid/UI/GridMenuAdapter.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "GridHostTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<prefix> writes the grid with one
// photo in a public web gallery, its context menu open over it.
TEST(GridWebPublishedScreenshot, PublishedPhotoWithItsMenu) {
    // Without the variable the test skips before it makes an application, a folder or a window, so
    // an ordinary run pays nothing for it.
    const char* prefix = std::getenv("VANTREL_SCREENSHOT");
    if (!prefix) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write it";
    test::uiTestApplication();
    test::ManualClockScope clock;
    test::TempDir folder;
    std::vector<fs::path> photos;
    // Real photos, so the shot shows real thumbnails beside the mark.
    const char* fixtures[] = {"vips-8.14.1/rotation/1.jpg", "pillow-9.4.0/xmp_test.jpg",
                              "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg", "pillow-9.4.0/iptc.jpg",
                              "vips-8.14.1/rotation/6.jpg", "piexif-1.1.3/r_pen.jpg"};
    // The names count from 1 and the arrays from 0: photos[1] is Lake-2.jpg, copied from
    // fixtures[1].
    for (int i = 1; i <= 6; ++i) {
        photos.push_back(folder / ("Lake-" + std::to_string(i) + ".jpg"));
        fs::copy_file(test::fixturesDir() / fixtures[i - 1], photos.back());
    }
    PublishedGalleryStore store(std::nullopt);
    PublishedGalleryEntry gallery;
    gallery.id = "G";
    gallery.kind = PublishedGalleryKind::publicWeb;
    // Only the second photo is listed as a source of the gallery, which is why item 1 is the one
    // checked for the mark and asked for its menu below.
    gallery.sourcePaths = std::vector<std::string>{platform::standardizedPath(photos[1]).string()};
    store.upsert(gallery);

    SkiaGridRepresentable state;
    double scroll = 0;
    // Both lambdas refer to the local variable scroll, which is declared before the view and so
    // outlives it.
    state.scrollOffset = {[&] { return scroll; }, [&](double v) { scroll = v; }};
    state.thumbnailSize = {[] { return 160.0; }, {}};
    for (const auto& photo : photos) state.items.push_back(BrowserItem::image(ImageFile(photo, Date{})));
    SkiaGridHostServices services = test::inertGridHostServices();
    // No photo has an asset ID here, and the gallery entry is given only a source path to
    // recognise a photo by.
    services.assetID = [](const fs::path&) { return std::optional<UUID>(); };
    connectWebPublishedPhotos(services, store);

    SkiaGridView view(state, services);
    view.resize(760, 240);
    view.show();
    view.update(state);
    // The thumbnails are made in the background.
    for (int i = 0; i < 20; ++i) {
        // Twenty steps of 0.2 move the manual clock by 4 seconds in all, with the main queue
        // drained after each so that work queued by one step runs before the next.
        clock.advance(0.2);
        platform::MainQueue::drain();
    }
    // The decodes run on worker threads in real time; a bounded wait, only when a shot is asked for.
    for (int i = 0; i < 60; ++i) {
        // Sixty sleeps of 50 ms make at least 3 seconds. The loop has no early exit; each pass
        // runs what the workers have handed back to the main thread in the meantime.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::MainQueue::drain();
        QCoreApplication::processEvents();
    }
    view.update(state);
    platform::MainQueue::drain();
    const auto& items = view.gridView().core().items();
    ASSERT_EQ(items.size(), 6u);
    ASSERT_TRUE(items[1]->isWebPublished);

    // The menu is declared after the view and so destroyed before it. A QMenu that is a child of
    // the view then takes itself off the view's child list, and is not deleted twice.
    std::unique_ptr<QMenu> menu(makeQMenu(view.coordinator().buildContextMenu(items[1]), &view));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (const QAction* action : menu->actions()) titles << action->text();
    EXPECT_TRUE(titles.contains("Open Web Page"));
    EXPECT_TRUE(titles.contains("Copy Web Link"));
    // The menu is never popped up, so it has to be given the size of its contents before it is
    // grabbed.
    menu->adjustSize();
    QCoreApplication::processEvents();

    const QPixmap grid = view.grab();
    const QPixmap menuShot = menu->grab();
    // The menu is painted from the middle of the grid, 120 down. With a grid 760 wide and a menu
    // 200 wide the canvas is 860 wide and the menu covers 380 to 580; a menu no wider than the
    // grid fits.
    QImage shot(grid.width() + menuShot.width() / 2, std::max(grid.height(), 120 + menuShot.height()),
                QImage::Format_RGB32);
    shot.fill(Qt::darkGray);
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, grid);
    painter.drawPixmap(grid.width() / 2, 120, menuShot);
    // Painting is ended before the image is saved, so that the file gets the finished picture.
    painter.end();
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(prefix) + "-grid-web-published.png"));
}

}  // namespace
}  // namespace vt
