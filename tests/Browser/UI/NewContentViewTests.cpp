// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/UI/CentreColumnView.h"
#include "Browser/UI/EditorShadeView.h"
#include "Browser/UI/EmptyStateView.h"
#include "Browser/UI/GridPaneView.h"
#include "Browser/UI/FolderDropZoneView.h"
#include "Browser/UI/FolderDropOverlayView.h"
#include "Browser/UI/NewContentView.h"
#include "Browser/Window/NewContentModel.h"
#include "Browser/Window/WindowTrace.h"
#include "Platform/Workspace/Workspace.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "SkiaGrid/View/GridViewCore.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QUrl>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Shows a whole NewContentView at 1400 by 800 over the inherited folder model. Its helpers send
// made-up mouse and drop events to the widgets and name what the grid pane is showing. Tests drive
// the view through those helpers, the models or posted notifications, then check the widgets that
// result.
class NewContentViewTest : public test::FolderModelTest {
protected:
    NewContentViewTest() {
        test::uiTestApplication();
        window_trace::setSinkForTesting([](const std::string&) {});
        NewContentModel::Services services;
        services.generateCachesAroundImage = [](const ImageFile&, const std::vector<ImageFile>&) {};
        // The view takes ownership of its NewContentModel, so tests reach that model through
        // view->model(). The undo manager provider is passed empty.
        view = std::make_unique<NewContentView>(NewContentView::UndoManagerProvider{},
                                                std::make_unique<NewContentModel>(*model, *selection, services));
        view->resize(1400, 800);
        view->show();
    }
    ~NewContentViewTest() override {
        // Destroying the view takes its model along. The drain comes after it, so work still
        // queued runs while the base fixture's folder model and selection exist.
        view.reset();
        MainQueue::drain();
        window_trace::setSinkForTesting({});
    }

    // Drags the splitter's handle `index` to the x position, as the user would.
    void dragHandle(int index, int x) {
        // In a QSplitter, handle i sits just before widget i, and handle 0 is hidden. Here handle
        // 1 therefore moves the edge between the sidebar and the grid, and handle 2 the edge
        // between the grid and the log panel.
        QSplitterHandle* handle = view->splitView()->handle(index);
        const QPoint start(handle->width() / 2, handle->height() / 2);
        // x is given in the splitter's coordinates, but a mouse event carries a position local to
        // its receiver, so the point travels through global coordinates to the handle.
        const QPoint end = handle->mapFromGlobal(view->splitView()->mapToGlobal(QPoint(x, start.y())));
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // A move has no button of its own, hence NoButton, but it must report the left button as
        // held: the splitter handle ignores moves without it.
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    // The empty state's text, or "grid".
    std::string paneShows() {
        GridPaneView* pane = view->gridPane();
        // The grid is asked for first, then the empty state. "nothing" means that the pane has
        // neither, a result that no test expects.
        if (pane->grid()) return "grid";
        return pane->emptyState() ? pane->emptyState()->text().toStdString() : "nothing";
    }

    // Straight to the column: outside a real drag Qt's dispatch would drop the event.
    void deliver(QDropEvent& event) { static_cast<QObject*>(view->centreColumn())->event(&event); }

    // Saves the view when VANTREL_SCREENSHOT_DIR names a folder (for a person to look at).
    // The window's dark appearance, as the application sets it at launch.
    void screenshot(const char* name) {
        const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR");
        if (!folder) return;
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(22, 22, 22));
        dark.setColor(QPalette::Button, QColor(45, 45, 45));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        view->setPalette(dark);
        view->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
        // Puts the default palette back, so checks that follow a screenshot in the same test see
        // the view as it was.
        view->setPalette(QPalette());
    }

    std::unique_ptr<NewContentView> view;
};

TEST_F(NewContentViewTest, DividersKeepTheSidebarAndTheLogPanelWithinTheirWidths) {
    QWidget* sidebar = view->sidebarPane();
    QWidget* log = view->logPane();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(sidebar->width(), NewContentView::kSidebarIdealWidth);
    // Dragging to 20 asks for a sidebar about 20 wide and dragging to 900 for one about 900 wide;
    // the limits hold it at 200 and 300.
    dragHandle(1, 20);
    EXPECT_EQ(sidebar->width(), 200);
    dragHandle(1, 900);
    EXPECT_EQ(sidebar->width(), 300);
    // The log panel is measured from the right edge of the 1400 wide view. A handle at 1380 would
    // leave it about 20 pixels and one at 400 about 1000, and it stops at 250 and 350.
    dragHandle(2, 1380);
    EXPECT_EQ(log->width(), 250);
    dragHandle(2, 400);
    EXPECT_EQ(log->width(), 350);

    // Switching the log off removes the panel, so logPane() returns null. A window that is too
    // narrow only hides it, and there the pointer stays valid.
    view->model().showCacheLog().set(false);
    EXPECT_EQ(view->logPane(), nullptr);
    view->model().showCacheLog().set(true);
    EXPECT_NE(view->logPane(), nullptr);
}

// The main window's content at the two desktop sizes checked (less the menu bar), and at
// 640 wide, where the log panel steps aside rather than covering the grid.
TEST_F(NewContentViewTest, AtDesktopSizesNothingIsCutOrOverlapsAndTheLogPanelYieldsWhenNarrow) {
    open(makeFolder("Shoot", {"a.jpg", "b.jpg", "c.jpg"}));
    // The names give the window's full size and the sizes are 30 lower for the menu bar: 1000 less
    // 30 is 970, and 480 less 30 is 450.
    const struct {
        QSize size;
        bool logShown;
        const char* name;
    } sizes[] = {{{1600, 970}, true, "content-1600x1000"},
                 {{1024, 670}, true, "content-1024x700"},
                 {{640, 450}, false, "content-640x480"}};
    for (const auto& s : sizes) {
        view->resize(s.size);
        QApplication::processEvents();
        EXPECT_EQ(test::layoutProblems(view.get()), std::vector<std::string>{}) << s.name;
        // The panel must exist at every one of these sizes, also at 640 where it is hidden,
        // because showCacheLog stays on throughout.
        ASSERT_NE(view->logPane(), nullptr);
        EXPECT_EQ(view->logPane()->isVisible(), s.logShown) << s.name;
        EXPECT_GE(view->gridPane()->width(), s.logShown ? 300 : NewContentView::kGridMinimumWidth) << s.name;
        if (view->logPane()->isVisible()) {
            // A widget's position is relative to its parent, so the grid's right edge and the
            // panel's left edge are both mapped to the view before they are compared.
            EXPECT_LE(view->gridPane()->mapTo(view.get(), QPoint(view->gridPane()->width(), 0)).x(),
                      view->logPane()->mapTo(view.get(), QPoint(0, 0)).x())
                << s.name << ": the log panel covers the grid";
        }
        screenshot((std::string(s.name) + ".png").c_str());
    }
    // Wide again: the panel is back, its Show/Hide state never changed.
    view->resize(1400, 800);
    QApplication::processEvents();
    EXPECT_TRUE(view->logPane()->isVisible());
    EXPECT_TRUE(view->model().showCacheLog().get());
    // The log panel adds nothing to the minimum width. If it did, the window could not be made
    // narrow enough for the panel to step aside.
    EXPECT_EQ(view->minimumSizeHint().width(), NewContentView::kSidebarMinimumWidth + NewContentView::kGridMinimumWidth);
}

TEST_F(NewContentViewTest, ThePaneShowsTheEmptyStatesAndTheGrid) {
    EXPECT_EQ(paneShows(), "Select a folder to browse");
    EXPECT_EQ(view->gridPane()->emptyState()->symbolSize(), 64);
    screenshot("empty-no-folder.png");

    open(makeFolder("Empty"));
    EXPECT_EQ(paneShows(), "This folder is empty");
    // An empty folder offers no button, since there is nothing to undo; the state caused by
    // filters, further down, has one to clear them.
    EXPECT_EQ(view->gridPane()->emptyState()->button(), nullptr);
    screenshot("empty-folder.png");

    // A selected catalogue type whose catalogue has no image hides every item of the folder.
    open(makeFolder("Shoot", {"a.jpg", "b.jpg"}));
    EXPECT_EQ(paneShows(), "grid");
    EXPECT_EQ(view->gridPane()->grid()->gridView().core().items().size(), 2u);
    model->catalogTypes().set({FileTypeFilter{UUID::random(), "JPEG image", 1, true, std::nullopt}});
    // The drain lets the change of filter reach the pane before its text is read.
    MainQueue::drain();
    EXPECT_EQ(paneShows(), "No items match the selected filters");
    ASSERT_NE(view->gridPane()->emptyState()->button(), nullptr);
    EXPECT_EQ(view->gridPane()->emptyState()->button()->text(), "Clear Filters");
    screenshot("empty-no-match.png");

    // An unmounted folder with no listing known.
    model->currentItems().set({});
    model->currentDirectoryIsAvailable().set(false);
    EXPECT_EQ(paneShows(), "Disk not connected \u2014 reconnect it and the folder comes back");
    screenshot("empty-disconnected.png");
}

TEST_F(NewContentViewTest, AFileDroppedOnTheCentreColumnOpensItsFolderAndIsSelected) {
    test::ManualClockScope clock;
    const URL shoot = makeFolder("Shoot", {"a.jpg", "b.jpg"});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((shoot / "b.jpg").string()))});
    QDropEvent drop(QPointF(600, 400), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    deliver(drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop is accepted at once, while opening the folder and selecting the photo come later.
    // Advancing the manual clock runs that delayed work without a real wait.
    clock.advance(0.5);
    EXPECT_EQ(model->currentDirectory().get(), shoot);
    EXPECT_EQ(selection->selectedImageURL().get(), shoot / "b.jpg");

    // The grid's own drags are refused.
    QMimeData internal;
    internal.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "elsewhere").string()))});
    // This extra format marks a drag that began in the grid. The drag carries a file URL as well,
    // just as the accepted one above does.
    internal.setData("com.plumbrook.dragSource", "grid");
    QDropEvent refused(QPointF(600, 400), Qt::CopyAction, &internal, Qt::LeftButton, Qt::NoModifier);
    deliver(refused);
    EXPECT_FALSE(refused.isAccepted());
}

// A photo dragged from elsewhere onto a folder tile of the grid is copied into that folder;
// the grid stays on the open folder, and a click on the tile still reaches the grid.
TEST_F(NewContentViewTest, AnImageDroppedOnAFolderTileIsCopiedIntoThatFolder) {
    test::ManualClockScope clock;
    const URL card = makeFolder("Card", {"beach.jpg"});
    const URL shoot = makeFolder("Shoot", {"Trip/", "a.jpg", "b.jpg"});
    open(shoot);
    clock.advance(0.5);
    GridPaneView* pane = view->gridPane();
    ASSERT_NE(pane->grid(), nullptr);
    PBSkiaGridView& grid = pane->grid()->gridView();
    const auto& items = grid.core().items();
    // Looks the tile up by its folder flag, so the test does not depend on where the grid places
    // folders among the images.
    const auto tile = std::find_if(items.begin(), items.end(), [](const GridItemRef& item) { return item->isFolder; });
    ASSERT_NE(tile, items.end());
    // The iterator's distance from begin() is the item's index, which cellRectForIndex turns into
    // a rectangle. The centre serves as the drop point and later as the click point.
    const GridPoint centre = grid.core().cellRectForIndex(std::size_t(tile - items.begin())).center();
    const QPointF at(centre.x, centre.y);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((card / "beach.jpg").string()))});
    // Sent to the grid as Qt's drag dispatch does: what the grid refuses goes up its parents.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Accepting the drag creates the overlay. Trip is the only folder in the grid, so there is one
    // zone, already targeted because the drag entered at the centre of its tile.
    ASSERT_NE(pane->dropOverlay(), nullptr);
    const auto zones = pane->dropOverlay()->zoneViews();
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_TRUE(zones.front()->zone().isDropTargeted());
    EXPECT_EQ(zones.front()->zone().folderURL(), shoot / "Trip");

    // The drop goes straight to the pane rather than through the grid, so its position has to be
    // mapped from the grid's coordinates to the pane's.
    QDropEvent drop(grid.mapTo(pane, at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // event() is protected in QWidget but public in QObject. The cast makes the call compile, and
    // virtual dispatch still reaches the pane's own handler.
    static_cast<QObject*>(pane)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    clock.advance(0.5);
    MainQueue::drain();
    EXPECT_EQ(test::readFile(shoot / "Trip" / "beach.jpg"), test::readFile(card / "beach.jpg"));
    EXPECT_EQ(model->currentDirectory().get(), shoot);

    // childAt names the child that a mouse press at that point would go to, so an overlay still
    // catching the mouse there would make this fail.
    EXPECT_EQ(pane->childAt(grid.mapTo(pane, at).toPoint()), &grid) << "clicks on the folder tile reach the grid";
}

TEST_F(NewContentViewTest, TheShadeCoversTheWindowWhileAnEditorIsOpenAndCommandsStillArrive) {
    std::vector<std::vector<std::string>> launched;
    // Records each command line instead of starting a program, and reports success with an empty
    // Status. The lambda refers to the local vector, so the launcher is reset before the test
    // ends.
    platform::Workspace::setLauncherForTesting([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return Status{};
    });
    const URL shoot = makeFolder("Shoot", {"a.jpg"});
    open(shoot);
    selection->selectImage(shoot / "a.jpg");

    auto& center = platform::NotificationCenter::defaultCenter();
    // Posting reaches the view directly: the shade must be up when post returns, with no drain in
    // between.
    center.post("RawEditorOpened");
    EXPECT_TRUE(view->editorShade()->isVisible());
    EXPECT_EQ(view->editorShade()->geometry(), view->rect());
    // Sent while the shade still covers the window. One recorded launch shows that the shade
    // blocks the view under it but not the commands.
    center.post("ShowInFinder");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "string:");
    center.post("RawEditorClosed");
    EXPECT_FALSE(view->editorShade()->isVisible());
    platform::Workspace::setLauncherForTesting({});
}

}  // namespace
}  // namespace vt
