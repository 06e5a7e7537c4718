// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/UI/FolderBrowserView.h"
#include "Browser/UI/FolderRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "Platform/Files/FileUtil.h"
#include "support/UITestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using platform::UserDefaults;

// Runs the favourites sidebar against a real folder model, a preview store with stubbed
// surroundings, and sharing answers taken from a set the test controls. Drags are synthetic Qt
// events sent straight to a widget, and their outcome is compared in three places: the model's
// folders, the visible rows and the saved defaults. Changes made through the model or the
// notification center need MainQueue::drain() before the rows are read. The saved favourites live
// in process-wide defaults, so they are cleared before and after each test.
class FolderBrowserViewTest : public test::FolderModelTest {
protected:
    FolderBrowserViewTest() {
        test::uiTestApplication();
        UserDefaults::standard().remove(FolderManager::userDefaultsKey);
        FavoriteThumbnailStore::Environment environment;
        environment.directory = dir / "FavoritePreviews";
        environment.levels.startSidecarMonitoring = [](const fs::path&) {};
        environment.levels.developStateKey = [](const fs::path&) { return std::string(); };
        // Answers at once with no picture, so the callback runs inside the request and no image
        // work is left pending.
        environment.levels.requestTinyLevel = [](const fs::path&, PictureCallback done) { done(std::nullopt); };
        // Says no for each path, so the dimmed row in the unplugged-disk test cannot come from
        // this answer.
        environment.isOnUnmountedVolume = [](const fs::path&) { return false; };
        environment.notifications = &center;
        store = FavoriteThumbnailStore::create(environment);
        // The share badges as a published set, as the badge model hands them out.
        sharing.sharedPaths = [this] { return sharedFolders.get(); };
        // Matches the exact path string, so a test has to publish the same spelling the favourite
        // was added with.
        sharing.isShared = [this](const fs::path& url) { return sharedFolders.get().count(url.string()) != 0; };
        // The callback carries no set: it only says that something changed, and the listener has
        // to ask sharedPaths or isShared again.
        sharing.observeBadges = [this](std::function<void()> changed) {
            return sharedFolders.subscribe([changed](const auto&) { changed(); });
        };
        view = std::make_unique<FolderBrowserView>(*model, *store, sharing, center);
        view->resize(260, 700);
        view->show();
    }
    ~FolderBrowserViewTest() override {
        view.reset();
        // deleteLater() normally waits for an event loop, and none runs here. Flushing it by hand
        // removes leftover widgets while the model and store they may refer to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::standard().remove(FolderManager::userDefaultsKey);
    }

    static std::unique_ptr<QMimeData> files(const std::vector<fs::path>& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
        data->setUrls(urls);
        return data;
    }
    static std::unique_ptr<QMimeData> text(const QString& payload) {
        auto data = std::make_unique<QMimeData>();
        data->setText(payload);
        return data;
    }
    // Enter then drop, as a drag that ends over the widget does.
    static bool drop(QWidget& target, const QMimeData& data) {
        // Qt delivers a drop to the widget that accepted the enter before it, so the enter cannot
        // be left out.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropped);
        MainQueue::drain();
        // Rows discarded by the drop are destroyed here, so fetch a row again from view->rows()
        // afterwards instead of keeping an older reference.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Reports the drop event's own flag; whether the enter was accepted is not part of the
        // result.
        return dropped.isAccepted();
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& folder : model->folders().get()) out.push_back(platform::lastPathComponent(folder.url));
        return out;
    }
    // Reads the widgets, where names() reads the model. Comparing the two shows that the view has
    // followed a change.
    std::vector<std::string> rowNames() {
        std::vector<std::string> out;
        for (FolderRow* row : view->rows()) out.push_back(platform::lastPathComponent(row->folder().url));
        return out;
    }
    static std::vector<std::string> storedPaths() {
        std::vector<std::string> out;
        // With nothing saved under the key this loops over an empty array and returns an empty
        // list.
        for (const Value& record : UserDefaults::standard().array(FolderManager::userDefaultsKey).value_or(ValueArray{}))
            out.push_back(record["path"].stringOr(""));
        return out;
    }
    // Appends to the favourites already there and does not replace them: adding C after A and B
    // leaves three. When no folder is open, the first one added also becomes the open folder.
    void setFavourites(const std::vector<fs::path>& urls) {
        for (const auto& url : urls) model->addMappedFolder(url);
        MainQueue::drain();
    }

    platform::NotificationCenter center;
    // Captured through this by the sharing callbacks, so it is declared ahead of the view and
    // outlives it.
    platform::Published<std::set<std::string>> sharedFolders;
    FavoriteSharing sharing;
    std::shared_ptr<FavoriteThumbnailStore> store;
    std::unique_ptr<FolderBrowserView> view;
};

TEST_F(FolderBrowserViewTest, ThreeFoldersDroppedOnTheColumnAreAddedOnceEachAndStored) {
    const URL a = makeFolder("Alps");
    const URL b = makeFolder("Beach");
    const URL c = makeFolder("City");
    const auto data = files({a, b, c});
    QWidget& column = *view->favoritesColumn();

    // Sent by hand because drop() leaves no gap between enter and drop in which the highlight and
    // the invitation could be seen.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&column, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->sidebarDropTargeted());
    EXPECT_TRUE(view->dropInvitation()->isVisible());

    EXPECT_TRUE(drop(column, *data));
    EXPECT_FALSE(view->sidebarDropTargeted());
    EXPECT_FALSE(view->dropInvitation()->isVisible());
    EXPECT_EQ(names(), (std::vector<std::string>{"Alps", "Beach", "City"}));
    EXPECT_EQ(rowNames(), names());
    EXPECT_EQ(view->favoritesHeader()->count(), 3);
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{a.string(), b.string(), c.string()}));
    // Nothing was open: the first one added opened; the sidebar opened nothing else.
    EXPECT_EQ(model->currentDirectory().get(), a);

    // Appending an empty component gives the same folder with a trailing separator. The drop is
    // still accepted, but the folder counts as a duplicate and the list stays at three.
    EXPECT_TRUE(drop(column, *files({b / ""})));
    EXPECT_EQ(names().size(), 3u);
    // Text with no file in it is refused.
    EXPECT_FALSE(drop(column, *text(QStringLiteral("hello"))));
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(FolderBrowserViewTest, RowsReorderByPayloadAndIgnoreAnyOtherText) {
    setFavourites({makeFolder("A"), makeFolder("B"), makeFolder("C"), makeFolder("D")});
    // The cases share one list, so each order starts from the result of the case before it.
    struct Case {
        const char* payload;
        int target;
        std::vector<std::string> order;
    };
    // The dragged row is taken out first and then inserted at the target's index. From A B C D,
    // moving 0 to 2 leaves B C D and puts A at index 2, giving B C A D. Moving 3 to 1 then takes
    // out D and gives B D C A. The remaining payloads change nothing: a row dropped on itself, a
    // non-number, index 4 in a list whose last index is 3, a number too large for 64 bits, and
    // text without the prefix.
    for (const Case& c : std::vector<Case>{{"pbfolder:0", 2, {"B", "C", "A", "D"}},
                                           {"pbfolder:3", 1, {"B", "D", "C", "A"}},
                                           {"pbfolder:1", 1, {"B", "D", "C", "A"}},
                                           {"pbfolder:abc", 0, {"B", "D", "C", "A"}},
                                           {"pbfolder:4", 0, {"B", "D", "C", "A"}},  // stale index
                                           {"pbfolder:99999999999999999999", 0, {"B", "D", "C", "A"}},
                                           {"A", 3, {"B", "D", "C", "A"}}}) {
        SCOPED_TRACE(c.payload);
        // The row is looked up for each case, since the previous drop may have replaced the
        // widgets.
        drop(*view->rows()[c.target], *text(QString::fromUtf8(c.payload)));
        EXPECT_EQ(names(), c.order);
        EXPECT_EQ(rowNames(), c.order);
        std::vector<std::string> stored;
        for (const auto& path : storedPaths()) stored.push_back(fs::path(path).filename().string());
        EXPECT_EQ(stored, c.order);
    }
}

TEST_F(FolderBrowserViewTest, FilesDroppedOnARowAreCopiedUnderAFreeName) {
    // Both the plain name and the first copy name are taken, so the next free one is "beach (copy
    // 2).jpg".
    const URL target = makeFolder("Target", {"beach.jpg", "beach (copy).jpg"});
    const URL source = makeFolder("Source");
    test::writeFile(source / "beach.jpg", "new beach");
    // Row 0 is a folder and row 1 a single photo, which gives one row that takes files and one
    // that refuses them.
    setFavourites({target, source / "beach.jpg"});
    FolderRow& row = *view->rows()[0];

    const auto data = files({source / "beach.jpg"});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isDropTargeted());
    EXPECT_FALSE(view->sidebarDropTargeted());  // the row takes file drags over it

    // Read just before the drop, so the later check catches a missing refresh as well as a doubled
    // one.
    const int scans = model->scanCounter();
    EXPECT_TRUE(drop(row, *data));
    EXPECT_FALSE(view->rows()[0]->isDropTargeted());
    EXPECT_EQ(test::readFile(target / "beach (copy 2).jpg"), "new beach");
    // The photo that was already there keeps its content: the copy took a new name and overwrote
    // nothing.
    EXPECT_EQ(test::readFile(target / "beach.jpg"), "x");
    // The favourite is the open folder (it opened when added): the grid is refreshed.
    EXPECT_EQ(model->scanCounter(), scans + 1);

    // A single photo refuses the drop.
    EXPECT_FALSE(drop(*view->rows()[1], *files({target / "beach.jpg"})));
    // The refused drop must not fall through to the column either, which would have added the
    // photo as a third favourite.
    EXPECT_EQ(names(), (std::vector<std::string>{"Target", "beach.jpg"}));
}

TEST_F(FolderBrowserViewTest, AFavouriteOnAnUnpluggedDiskIsDimmedWithItsBadgeAndMenu) {
    const URL here = makeFolder("Here");
    setFavourites({here});
    // Writes the saved list directly, with a second folder on a disk that is not there, and then
    // has the model load it as it would a list from an earlier run.
    UserDefaults::standard().set(FolderManager::userDefaultsKey,
                                 Value(ValueArray{Value(ValueMap{{"path", Value(here.string())}}),
                                                  Value(ValueMap{{"path", Value("/mnt/VantrelGoneDisk/Iceland")}})}));
    model->loadMappedFolders();
    MainQueue::drain();
    // Stops the test here if a row is missing, because rows()[1] is dereferenced next.
    ASSERT_EQ(view->rows().size(), 2u);
    FolderRow& gone = *view->rows()[1];
    EXPECT_TRUE(gone.isDimmed());
    EXPECT_EQ(gone.subtitleLabel()->text(), QStringLiteral("Disk not connected"));
    EXPECT_TRUE(gone.toolTip().startsWith(QStringLiteral("This favourite lives on an external disk")));
    EXPECT_EQ(gone.badgeTooltips(), QStringList{QStringLiteral("External disk not connected")});
    // Here was opened when it was added as the first favourite, so its row is the selected one.
    EXPECT_TRUE(view->rows()[0]->isSelected());
    EXPECT_FALSE(gone.isSelected());
    EXPECT_TRUE(view->rows()[0]->badgeTooltips().isEmpty());

    // The caller owns the menu that makeContextMenu() returns.
    std::unique_ptr<QMenu> menu(gone.makeContextMenu());
    QStringList titles;
    // Separators have no text of their own, so they are written as "-" to let the comparison cover
    // the grouping too.
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Show in File Manager", "Publish Folder Online…", "-", "Share Folder…", "-",
                                   "Remove from Favorites"}));

    // There is no drain after this, so the badge has to change during the publish itself, by way
    // of observeBadges.
    sharedFolders.set({here.string()});  // Share Folder… finished
    EXPECT_EQ(view->rows()[0]->badgeTooltips(), QStringList{QStringLiteral("Shared with other people via the cloud store")});
    std::unique_ptr<QMenu> sharedMenu(view->rows()[0]->makeContextMenu());
    QStringList sharedTitles;
    for (QAction* action : sharedMenu->actions()) sharedTitles << action->text();
    EXPECT_TRUE(sharedTitles.contains(QStringLiteral("Manage People…")));
    EXPECT_FALSE(sharedTitles.contains(QStringLiteral("Share Folder…")));

    // This menu belongs to the unplugged favourite, and its last entry is "Remove from Favorites".
    // A favourite can thus be removed while its disk is away, leaving only Here.
    menu->actions().last()->trigger();
    MainQueue::drain();
    EXPECT_EQ(names(), std::vector<std::string>{"Here"});
}

// A folder's name shows in its menu as typed: a single "&" would be read as a shortcut marker.
TEST_F(FolderBrowserViewTest, TheMenuOfAFolderInsideAShareNamesTheShareAsTyped) {
    const URL inside = makeFolder("Inside");
    setFavourites({inside});
    // Set after the view was built, so the menu has to ask for it through the fixture's sharing
    // object when it is made.
    sharing.insideSharePaths = [inside] {
        // The key is the standardized path, which is the form the lookup for a row has to use as
        // well.
        return std::map<std::string, std::string>{{platform::standardizedPath(inside).string(), "R&D"}};
    };
    std::unique_ptr<QMenu> menu(view->rows()[0]->makeContextMenu());
    QStringList shown;
    // Unless set separately, iconText() is the action's text with the shortcut markers removed. An
    // escaped "R&&D" comes back as "R&D", while an unescaped "R&D" would come back as "RD".
    for (QAction* action : menu->actions()) shown << action->iconText();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("Shared as part of \u201cR&D\u201d"))) << shown.join(", ").toStdString();
}

// The program's own sharing answers: at launch the rows are drawn before the badge model's
// first refresh publishes, and stop-sharing publishes again.
TEST_F(FolderBrowserViewTest, TheProgramsShareBadgesReachTheRowsWhenTheyArePublished) {
    const URL here = makeFolder("Here");
    const URL other = makeFolder("Other");
    setFavourites({here, other});
    // A second view on the same model, but with the program's shared badges in place of the
    // fixture's set.
    FolderBrowserView launched(*model, *store, FavoriteSharing::shared(), center);
    MainQueue::drain();
    ASSERT_EQ(launched.rows().size(), 2u);
    EXPECT_TRUE(launched.rows()[0]->badgeTooltips().isEmpty());

    auto& badges = FolderShareBadges::shared();
    // Only Here is published, and again without a drain, so one row gains a badge at once and the
    // other stays bare.
    badges.sharedPaths.set({here.string()});
    EXPECT_EQ(launched.rows()[0]->badgeTooltips(), QStringList{QStringLiteral("Shared with other people via the cloud store")});
    EXPECT_TRUE(launched.rows()[1]->badgeTooltips().isEmpty());

    // Stands for the end of sharing, and also empties the process-wide set before the next test
    // uses it.
    badges.sharedPaths.set({});
    EXPECT_TRUE(launched.rows()[0]->badgeTooltips().isEmpty());
}

TEST_F(FolderBrowserViewTest, GridDragsInviteADropAndCollapsingKeepsTheCount) {
    setFavourites({makeFolder("A"), makeFolder("B")});
    // Posted on the fixture's own center, the one the view was given, so no other listener in the
    // process is involved.
    center.post("PBGridDragBegan");
    MainQueue::drain();
    EXPECT_TRUE(view->gridDragActive());
    EXPECT_TRUE(view->dropInvitation()->isVisible());
    // The invitation lies over the column, so it has to let mouse events through to what is below
    // it.
    EXPECT_TRUE(view->dropInvitation()->testAttribute(Qt::WA_TransparentForMouseEvents));
    center.post("PBGridDragEnded");
    MainQueue::drain();
    EXPECT_FALSE(view->dropInvitation()->isVisible());

    SidebarSectionHeader& header = *view->favoritesHeader();
    // Despite its name this is a release event; the header folds on the release alone.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&header, &press);
    EXPECT_FALSE(view->favoritesExpanded());
    EXPECT_FALSE(view->rows().front()->isVisible());
    // Adds a favourite while the section is folded: the header counts it, but its row has to be
    // created hidden.
    setFavourites({makeFolder("C")});
    EXPECT_EQ(header.count(), 3);
    EXPECT_FALSE(view->rows().back()->isVisible());

    // A click on a row opens its favourite.
    QApplication::sendEvent(&header, &press);
    FolderRow& c = *view->rows().back();
    // A row gets the full press and release pair. The held buttons are empty on the release, as Qt
    // reports them once the button is up.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&c, &click);
    }
    MainQueue::drain();
    // A was opened when it was added, so reaching C shows that the click itself changed the open
    // folder.
    EXPECT_EQ(model->currentDirectory().get(), dir / "C");
}

}  // namespace
}  // namespace vt
