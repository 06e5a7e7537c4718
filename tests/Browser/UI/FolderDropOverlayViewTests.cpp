// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/UI/FolderDropOverlayView.h"
#include "Browser/UI/FolderDropZoneView.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Checks that a transparent overlay places drop zones over the folders visible in the grid, and
// that files dropped on a zone are copied into its folder. The test hands the overlay its items
// and a layout, then sends an enter and a drop to the zone and reads its state, its painted colour
// and the disk.
class FolderDropOverlayViewTest : public test::FolderModelTest {
protected:
    FolderDropOverlayViewTest() { test::uiTestApplication(); }
};

// Grabbing renders the widget with its transparency kept, so an alpha of 0 means nothing was
// painted at the centre.
QColor centreColour(QWidget& widget) { return widget.grab().toImage().pixelColor(widget.width() / 2, widget.height() / 2); }

TEST_F(FolderDropOverlayViewTest, PlacesAZoneOverEachVisibleFolderAndCopiesWhatIsDroppedThere) {
    fs::create_directories(dir / "Trip");
    test::writeFile(dir / "beach.jpg", "beach");
    FolderDropOverlayView overlay(*model);
    overlay.resize(1200, 600);
    overlay.setGrid({BrowserItem::folder(dir / "Trip"), test::imageItem(dir / "beach.jpg"),
                     BrowserItem::folder(dir / "Far")},
                    FolderDropOverlayLayout{100, 10, 0, 100, 2});
    overlay.show();

    // The third item starts a row below the visible height.
    const auto zones = overlay.zoneViews();
    // Of three items only Trip gets a zone: the photo is not a folder, and Far lies out of view.
    ASSERT_EQ(zones.size(), 1u);
    FolderDropZoneView& zone = *zones.front();
    EXPECT_EQ(zone.geometry(), QRect(10, 10, 100, 100));
    EXPECT_EQ(zone.zone().folderURL(), dir / "Trip");
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the grid below";
    EXPECT_EQ(centreColour(zone).alpha(), 0);

    // The drag events keep only a pointer to this, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "beach.jpg").string()))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.zone().isDropTargeted());
    const QColor lit = centreColour(zone);
    EXPECT_GT(lit.blue(), lit.red());
    EXPECT_GT(lit.alpha(), 0);

    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    // The copy is looked for on disk only after the queued work has run.
    MainQueue::drain();
    EXPECT_FALSE(zone.zone().isDropTargeted());
    EXPECT_EQ(test::readFile(dir / "Trip" / "beach.jpg"), "beach");
}

}  // namespace
}  // namespace vt
