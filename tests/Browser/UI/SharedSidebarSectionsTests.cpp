// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FolderModelFixture.h"
#include "Browser/Sidebar/FavoriteSharing.h"
#include "Browser/UI/FolderBrowserView.h"
#include "Browser/UI/FolderMirrorThumbnailView.h"
#include "Browser/UI/SharedSections/FromMyDeviceSection.h"
#include "Browser/UI/SharedSections/SharedByMeSection.h"
#include "Browser/UI/SharedSections/SharedWithMeSection.h"
#include "Browser/UI/SharedSections/SidebarMenuRow.h"
#include "Browser/UI/SidebarFolderRow.h"
#include "Browser/UI/SidebarGroupRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"
#include "Platform/Image/ImageSource.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "SharedFolders/SharedFoldersTestDevice.h"
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// The widget drawn alone onto a transparent image (no window background under it).
QImage render(QWidget& widget) {
    // A widget that was never shown has not been polished and its layout has not run. Both are
    // forced here, or the children would be drawn without their final style and geometry.
    widget.ensurePolished();
    if (QLayout* layout = widget.layout()) layout->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out of the flags, so a pixel that nothing paints keeps alpha 0.
    // The corner checks below depend on that.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 2) {
    // The distance is the largest difference in one channel, alpha included. For (198, 102, 51)
    // against (200, 100, 51) it is 2, which still passes with the default tolerance.
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got rgba(" << actual.red() << "," << actual.green() << "," << actual.blue()
                                         << "," << actual.alpha() << "), expected rgba(" << expected.red() << ","
                                         << expected.green() << "," << expected.blue() << "," << expected.alpha() << ")";
}

// A thumbnail stand-in of one solid colour.
QWidget* swatch(QColor colour, int side = 48) {
    // Returned without a parent, so whoever receives it has to take it over.
    auto* w = new QWidget;
    w->setFixedSize(side, side);
    // A plain child widget does not paint its palette's Window colour unless it fills its own
    // background; without this line the swatch would stay invisible in render().
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

// Sends a left press and release to the middle of the widget itself. No window system is involved
// and sendEvent returns after delivery, so a callback that the widget runs on the click has
// finished when this returns.
void click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The release names the left button as the one that changed and NoButton as the ones still
    // held, as a real release does.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

QStringList actionTitles(QMenu& menu) {
    QStringList titles;
    // A separator has no text of its own to compare, so it becomes "-". That lets one list check
    // the titles, their order and the grouping.
    for (QAction* action : menu.actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Runs the first action whose text equals the title exactly, including a closing "…". A missing
// title is reported as a failure without stopping the test.
void trigger(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) {
            action->trigger();
            // Leaves the loop at once, since the triggered handler is free to change what the menu
            // belongs to.
            return;
        }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

// ---- The building blocks

class SidebarBuildingBlocksTest : public ::testing::Test {
protected:
    SidebarBuildingBlocksTest() { test::uiTestApplication(); }
};

// Renders the row off screen at 240 by 58 and samples single pixels: y 29 is half its height, x 20
// falls on the red swatch, and a few pixels in from the right edge there is only background.
TEST_F(SidebarBuildingBlocksTest, FolderRowPaintsSelectionDropTargetCornersAndDimsOnlyItsContent) {
    SidebarFolderRow row(swatch(QColor(255, 0, 0)), nullptr);
    row.setTitle(QStringLiteral("Trip"));
    row.resize(240, 58);

    // The three flags are, in order, selected, drop target and dimmed, as the cases below use
    // them.
    row.setFlags(true, false, false);
    QImage image = render(row);
    const QColor selection(198, 102, 51);
    EXPECT_TRUE(near(image.pixelColor(row.width() - 4, 29), selection));
    // The constant itself must match exactly, hence tolerance 0, while painted pixels are allowed
    // to be off by 2.
    EXPECT_TRUE(near(SidebarFolderRow::sidebarSelectionColor().toRgb(), selection, 0));
    // Corner radius 14: the corner's pixel is outside, the top edge 14 in is inside.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    // The corner's arc is centred at (14, 14). The middle of pixel (3, 3) is about 14.8 away from
    // there, just beyond the radius of 14, so a smaller radius would paint it.
    EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);
    EXPECT_TRUE(near(image.pixelColor(14, 1), selection, 40));
    // Two rows further down the colour must match closely, whereas at y 1 a tolerance of 40 leaves
    // room for softened edge pixels.
    EXPECT_TRUE(near(image.pixelColor(14, 3), selection));
    EXPECT_TRUE(near(image.pixelColor(20, 29), QColor(255, 0, 0)));
    EXPECT_EQ(row.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));

    // Dimmed: the content fades to 0.45 over the selection; the background stays whole.
    row.setFlags(true, false, true);
    image = render(row);
    EXPECT_TRUE(near(image.pixelColor(row.width() - 4, 29), selection));
    // Red at 0.45 over the selection: 0.45 * 255 + 0.55 * 198 gives 223, 0.55 * 102 gives 56 and
    // 0.55 * 51 gives 28. If the background faded as well, the pixel at the right edge above would
    // no longer match.
    const QColor faded(int(0.45 * 255 + 0.55 * 198), int(0.55 * 102), int(0.55 * 51));
    EXPECT_TRUE(near(image.pixelColor(20, 29), faded, 3));

    // Drop target: blue at 80 % with a white 2-point outline; selection keeps the black title.
    row.setFlags(true, true, false);
    image = render(row);
    // 204 is 80 % of 255. Nothing lies behind the row in render(), so the translucent blue keeps
    // its own alpha in the image.
    EXPECT_TRUE(near(image.pixelColor(row.width() - 5, 29), QColor(10, 132, 255, 204)));
    EXPECT_TRUE(near(image.pixelColor(0, 29), QColor(Qt::white)));
    // Pixels 0 and 1 are both white, which is the full width of the 2-point outline.
    EXPECT_TRUE(near(image.pixelColor(1, 29), QColor(Qt::white)));
    EXPECT_EQ(row.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(row.subtitleLabel()->palette().color(QPalette::WindowText), QColor::fromRgbF(0, 0, 0, 0.6f));
    row.setFlags(false, true, false);
    // Without the selection the same drop target turns the title white and the subtitle to white
    // at 0.8, instead of black and black at 0.6. Selection therefore wins when both flags are set.
    EXPECT_EQ(row.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(row.subtitleLabel()->palette().color(QPalette::WindowText), QColor::fromRgbF(1, 1, 1, 0.8f));

    // The drop target leaves: no outline, the control background again.
    row.setFlags(false, false, false);
    image = render(row);
    // Pixel 1 was part of the white outline a moment ago, so finding the Base colour there shows
    // that the outline is gone.
    EXPECT_TRUE(near(image.pixelColor(1, 29), row.palette().color(QPalette::Base)));

    int taps = 0;
    row.onTap = [&] { ++taps; };
    row.show();
    // A press followed by a release must count as one tap, not one for each event.
    click(row);
    EXPECT_EQ(taps, 1);
}

TEST_F(SidebarBuildingBlocksTest, FolderRowWithoutSubtitleShowsOnlyItsTitleAndCutsLongTextsAtTheEnd) {
    SidebarFolderRow row(swatch(Qt::gray), nullptr);
    row.setTitle(QStringLiteral("A very long folder name that cannot fit into the sidebar at all"));
    // Without a subtitle the help text passed along with it is dropped too, so the tooltip stays
    // empty.
    row.setSubtitle(std::nullopt, QStringLiteral("help"));
    row.resize(200, 58);
    row.show();
    EXPECT_FALSE(row.subtitleLabel()->isVisible());
    EXPECT_TRUE(row.toolTip().isEmpty());
    // shownText() is the text after cutting. The cast holds as long as the row builds its title as
    // an ElidedLabel.
    const auto* title = static_cast<platform::ElidedLabel*>(row.titleLabel());
    // 0x2026 is the "…" character. Together with the next check it shows that the start of the
    // name is kept and the end is cut.
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(title->shownText().startsWith(QStringLiteral("A very")));
}

TEST_F(SidebarBuildingBlocksTest, HeaderTogglesItsChevronAndShowsItsCountGroupRowCutsTheMiddle) {
    SidebarSectionHeader header(QStringLiteral("person.2"), QStringLiteral("Shared with me"));
    // The state and the count are set before onToggle is assigned, so the list of told values
    // holds nothing but the results of the two clicks.
    header.setExpanded(false);
    header.setCount(0);
    header.resize(240, header.sizeHint().height());
    header.show();
    std::vector<bool> told;
    header.onToggle = [&](bool expanded) { told.push_back(expanded); };
    EXPECT_EQ(header.chevronSymbol(), "chevron.right");
    // A count of 0 is kept as a number and not treated as no count.
    EXPECT_EQ(header.count(), 0);
    click(header);
    EXPECT_EQ(header.chevronSymbol(), "chevron.down");
    click(header);
    EXPECT_EQ(header.chevronSymbol(), "chevron.right");
    // The callback receives the new state: true for the click that opens the section, false for
    // the one that closes it.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // One line of the 11-point semibold system font with 6 above and 6 below. The height is
    // computed from the font's metrics, so the check holds whatever font the machine provides.
    EXPECT_EQ(header.sizeHint().height(), 6 + QFontMetrics(platform::systemFont(11, QFont::DemiBold)).height() + 6);

    SidebarGroupRow group(QStringLiteral("desktopcomputer"),
                          QStringLiteral("The studio workstation with a name far too long for the sidebar"), 3);
    group.resize(200, group.sizeHint().height());
    // Both ends of the name survive with "…" between them, unlike the folder row, which cuts at
    // the end.
    const QString shown = group.shownName();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("sidebar")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(group.count(), 3);
}

TEST_F(SidebarBuildingBlocksTest, MirrorThumbnailShowsTheFallbackSymbolUntilAMosaicIsStored) {
    // Declared first and so destroyed last: the mirror's files are in this directory, and the view
    // refers to the mirror.
    test::TempDir dir;
    auto mirror = FolderThumbMirror::make(dir.path() / "FolderThumbMirror");
    const UUID folder = UUID::random();
    FolderMirrorThumbnailView view(folder, QStringLiteral("lock.doc"), QColor(0, 255, 0), 48, *mirror);
    EXPECT_FALSE(view.showsMosaic());
    // Both sizes scale with the side of 48: 0.18 * 48 is 8.64 for the corner and 0.4 * 48 is 19.2
    // for the symbol.
    EXPECT_DOUBLE_EQ(view.cornerRadius(), 8.64);
    EXPECT_DOUBLE_EQ(view.fallbackSymbolSize(), 19.2);

    // The symbol's ink stays within the centred 40 % square.
    QImage image = render(view);
    // The bounds start inside out, so the first matching pixel sets all four. If right is still -1
    // after the loops, no ink was found, which the assertion below catches.
    int left = 48, right = -1, top = 48, bottom = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Accepts pixels that are clearly green and mostly opaque, which leaves out the dark
            // square and the faint edges of the symbol.
            if (c.green() > 150 && c.red() < 100 && c.alpha() > 150) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, 0);
    // A centred square of 19.2 in 48 runs from 14.4 to 33.6, hence the limits 14 and 34. The
    // minimum height of 12 further down keeps a symbol drawn far too small from passing.
    EXPECT_GE(left, 14);
    EXPECT_LE(right, 34);
    EXPECT_GE(top, 14);
    EXPECT_LE(bottom, 34);
    EXPECT_GE(bottom - top, 12);
    // The dark rounded square under it, clear outside its corners.
    EXPECT_TRUE(near(image.pixelColor(24, 3), QColor(0, 0, 0, 71), 3));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    // A 2:1 mosaic red at its outer quarters, blue in its middle half: filled, so only blue shows.
    QImage mosaic(200, 100, QImage::Format_RGB32);
    mosaic.fill(QColor(220, 20, 20));
    // Filling 48 by 48 scales the 200 by 100 picture to 96 by 48 and cuts 24 from each side. What
    // remains are the source columns 50 to 150, exactly the blue ones painted here.
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 150; ++x) mosaic.setPixelColor(x, y, QColor(20, 40, 230));
    const fs::path file = dir.path() / "mosaic.png";
    ASSERT_TRUE(mosaic.save(QString::fromStdString(file.string())));
    mirror->store(folder, file);
    // The view already exists when the mosaic is stored. Once the main queue has run it must show
    // the picture without being built again.
    MainQueue::drain();
    EXPECT_TRUE(view.showsMosaic());
    image = render(view);
    // Pixels 6 and 41 lie near the left and right edges. Had the whole mosaic been squeezed into
    // the square, they would come from columns of about 25 and 170 and be red.
    EXPECT_TRUE(near(image.pixelColor(6, 24), QColor(20, 40, 230), 12));
    EXPECT_TRUE(near(image.pixelColor(41, 24), QColor(20, 40, 230), 12));
}

// ---- The sections

class SharedSectionsTest : public test::FolderModelTest {
protected:
    // Connects the sections' data sources to temporary directories and to a test device. Sidecar
    // monitoring and the develop state are replaced by stubs and no path counts as unmounted,
    // while thumbnails still come from real image files.
    SharedSectionsTest() {
        test::uiTestApplication();
        FavoriteThumbnailStore::Environment environment;
        environment.directory = dir.path() / "FavoritePreviews";
        environment.levels.startSidecarMonitoring = [](const fs::path&) {};
        environment.levels.developStateKey = [](const fs::path&) { return std::string(); };
        // Decodes the photo on the spot and calls done before returning. Every path calls it once:
        // with nothing if the file cannot be opened or gives no thumbnail, otherwise with a
        // picture of at most 256 pixels on its longer side.
        environment.levels.requestTinyLevel = [](const fs::path& photo, PictureCallback done) {
            auto source = platform::ImageSource::open(photo);
            if (!source) return done(std::nullopt);
            platform::ThumbnailOptions options;
            options.maxPixelSize = 256;
            auto picture = source->thumbnail(options);
            done(picture ? std::optional<platform::Picture>(std::move(picture).value()) : std::nullopt);
        };
        environment.isOnUnmountedVolume = [](const fs::path&) { return false; };
        environment.notifications = &center;
        store = FavoriteThumbnailStore::create(environment);
        mirror = FolderThumbMirror::make(dir.path() / "FolderThumbMirror");
        SharedFoldersViewModel::Source source;
        // Asks the participant anew on each call, so a catalogue replaced by setCatalogue is what
        // the next load sees.
        source.folders = [this](bool fromDevices) { return participant.service->folders(fromDevices); };
        // Records who was left and answers at once with the current leaveError: empty means
        // success, a string is the message of a failure. Tests change that member between two
        // attempts.
        source.leave = [this](const UUID& id, SharedFoldersViewModel::LeaveDone done) {
            left.push_back(id);
            done(leaveError);
        };
        // The model listens to the participant's own center, the one setCatalogue posts to. The
        // fixture's separate center serves the thumbnail store and the folder browser.
        source.notifications = &participant.center;
        sharedModel = SharedFoldersViewModel::make(source);
    }
    ~SharedSectionsTest() override {
        // Widgets given to deleteLater die only when their deferred event is handled. That is
        // forced here, while the store, the mirror and the models they may refer to are still
        // members of a living fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainQueue::drain();
    }

    void setCatalogue(const std::vector<SharedFolderEntry>& folders) {
        // Replaces the whole list of folders and saves it from inside onWork. The notification
        // goes out after that, so a reload it causes finds the new list, and the drain lets the
        // sections catch up before the test goes on.
        participant.onWork([&](SharedFolderParticipantService& s) {
            s.loadCatalog();
            s.catalog().folders = folders;
            s.saveCatalog();
        });
        participant.center.post(SharedFolderParticipantService::changedNotification);
        MainQueue::drain();
    }
    std::shared_ptr<FolderShareBadges> badgesFor(std::vector<URL> folders) {
        // The folders are captured by value because the badges may call this loader again after
        // badgesFor has returned. Each call makes new random folder ids, so tests should identify
        // these rows by path.
        auto badges = FolderShareBadges::make([folders] {
            std::vector<FolderShareBadges::FolderRow> rows;
            for (const auto& folder : folders) {
                FolderShareBadges::FolderRow row;
                row.folderID = UUID::random();
                row.macPath = folder.string();
                row.zoneName = "shared-" + row.folderID.string();
                rows.push_back(row);
            }
            // An empty list is still a present value: badgesFor({}) reports that nothing is
            // shared, which differs from having no answer.
            return std::optional(rows);
        });
        badges->refresh();
        MainQueue::drain();
        return badges;
    }
    // A folder holding copies of real photos.
    URL folderWithPhotos(const std::string& name, const std::vector<std::string>& fixtures) {
        const URL folder = makeFolder(name);
        // Copies are numbered from 1 in the order given, so the first fixture becomes IMG_1.jpg
        // whatever its own name is.
        int i = 0;
        for (const auto& fixture : fixtures)
            fs::copy_file((test::fixturesDir() / fixture), folder / ("IMG_" + std::to_string(++i) + ".jpg"));
        return folder;
    }

    platform::NotificationCenter center;
    std::shared_ptr<FavoriteThumbnailStore> store;
    std::shared_ptr<FolderThumbMirror> mirror;
    // Stands before participant because that member is built from home.path(). sharedModel comes
    // last and is released first, as its source calls into the participant.
    test::TempDir home;
    test::SharedFoldersTestDevice participant{home.path()};
    std::vector<UUID> left;
    std::optional<std::string> leaveError;
    std::shared_ptr<SharedFoldersViewModel> sharedModel;
};

TEST_F(SharedSectionsTest, SharedByMeRowsShowCountAndSizeAndCallTheOwnersFlows) {
    const URL beta = makeFolder("beta");
    const URL alpha = folderWithPhotos("Alpha", {"vips-8.14.1/rotation/1.jpg", "piexif-1.1.3/r_pen.jpg"});
    const URL empty = makeFolder("<i>x");
    // Passed out of order, so the order of the rows checked below has to come from the section.
    auto badges = badgesFor({beta, alpha, empty});
    // beta is left out on purpose. Its size is never looked up, so its row has no subtitle, while
    // the empty folder that was refreshed shows "0".
    store->refresh(alpha, true);
    store->refresh(empty, true);
    MainQueue::drain();

    std::vector<std::string> calls;
    SharedByMeActions actions;
    // The four actions write a word and the folder's name into one list, which shows both that the
    // right action ran and that it was given the right folder.
    actions.openSharingOptions = [&](const fs::path& url) { calls.push_back("options " + url.filename().string()); };
    actions.showParticipantsWindow = [&](const fs::path& url) { calls.push_back("people " + url.filename().string()); };
    actions.confirmStopSharing = [&](const fs::path& url) { calls.push_back("stop " + url.filename().string()); };
    actions.reveal = [&](const fs::path& url) { calls.push_back("reveal " + url.filename().string()); };
    SharedByMeSection section(*badges, *model, *store, actions);
    section.resize(260, 400);
    section.show();

    EXPECT_FALSE(section.showsNothing());
    EXPECT_EQ(section.header()->count(), 3);
    const auto rows = section.rows();
    ASSERT_EQ(rows.size(), 3u);
    // The Finder's order; names shown literally.
    EXPECT_EQ(rows[0]->titleLabel()->text(), "<i>x");
    EXPECT_EQ(rows[0]->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[1]->titleLabel()->text(), "Alpha");
    EXPECT_EQ(rows[2]->titleLabel()->text(), "beta");
    // Added up from the copied files, so the expected subtitle follows the fixtures and contains
    // no fixed size.
    const std::int64_t bytes = std::int64_t(fs::file_size(alpha / "IMG_1.jpg") + fs::file_size(alpha / "IMG_2.jpg"));
    EXPECT_EQ(store->photoCount(alpha), 2);
    EXPECT_EQ(rows[1]->subtitleLabel()->text().toStdString(), "2 \u00b7 " + platform::fileStyleByteCount(bytes));
    EXPECT_EQ(rows[0]->subtitleLabel()->text(), "0");
    EXPECT_FALSE(rows[2]->subtitleLabel()->isVisible());
    EXPECT_TRUE(rows[1]->toolTip().startsWith(QStringLiteral("You share this folder through the cloud store.")));

    // makeContextMenu hands the menu to its caller, so the test has to delete it.
    std::unique_ptr<QMenu> menu(rows[1]->makeContextMenu());
    EXPECT_EQ(actionTitles(*menu), (QStringList{"Open", "Show in File Manager", "-", "Sharing Options…", "Shared With…", "-",
                                                "Stop Sharing"}));
    for (const char* title : {"Show in File Manager", "Sharing Options…", "Shared With…", "Stop Sharing"})
        trigger(*menu, QString::fromUtf8(title));
    EXPECT_EQ(calls, (std::vector<std::string>{"reveal Alpha", "options Alpha", "people Alpha", "stop Alpha"}));

    // Opening the folder elsewhere selects its row; a folder below it does not.
    model->navigateTo(alpha);
    // Selection follows the model's current folder, which changes through the main queue. The rows
    // are fetched again after each navigation instead of reusing the earlier pointers.
    MainQueue::drain();
    EXPECT_TRUE(section.rows()[1]->isSelected());
    const URL below = alpha / "Sub";
    // The folder is created before the model is sent there, so the navigation has a real target
    // and the row loses its selection because the current folder differs.
    fs::create_directories(below);
    model->navigateTo(below);
    MainQueue::drain();
    EXPECT_FALSE(section.rows()[1]->isSelected());
    // The opposite direction: a click on beta's row must move the model there.
    click(*section.rows()[2]);
    MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), beta);

    // Nothing shared: no space taken.
    auto none = badgesFor({});
    SharedByMeSection nothing(*none, *model, *store, actions);
    EXPECT_TRUE(nothing.showsNothing());
}

TEST_F(SharedSectionsTest, SharedWithMeGroupsByOwnerAndShowsAFailedLeaveUntilOneSucceeds) {
    auto entry = [](const std::string& name, std::optional<std::string> owner, bool canEdit) {
        // Each entry uses its name for both arguments of makeEntry. An owner of nullopt makes a
        // folder that belongs to no named group.
        auto e = test::makeEntry(name, name);
        e.ownerDisplayName = std::move(owner);
        e.canEdit = canEdit;
        return e;
    };
    auto trip = entry("Trip", "Bea", true);
    auto loose = entry("Loose", std::nullopt, false);
    auto coast = entry("Coast", "anna", false);
    auto odd = entry("<i>x</i>", "<i>x</i>", true);
    // Saved in mixed order; the section has to sort the groups and put the folder without an owner
    // last.
    setCatalogue({trip, loose, coast, odd});

    SharedWithMeServices services;
    int refreshed = 0;
    services.refreshSharedFolders = [&] { ++refreshed; };
    QString asked;
    // Answers yes and keeps the message, so the leave goes ahead without a dialog and its wording
    // can be checked.
    services.confirmLeave = [&](const QString&, const QString& message) {
        asked = message;
        return true;
    };
    SharedWithMeSection section(*sharedModel, *model, *mirror, participant.roots(), services);
    section.resize(260, 600);
    section.show();

    EXPECT_EQ(section.header()->count(), 4);
    std::vector<QString> groups;
    for (auto* group : section.groupRows()) groups.push_back(group->shownName());
    // "anna" comes before "Bea", so case is ignored: compared by character code, the capital B
    // would come first. Loose has no owner and gets no group row.
    EXPECT_EQ(groups, (std::vector<QString>{"<i>x</i>", "anna", "Bea"}));
    QStringList titles;
    for (auto* row : section.rows()) titles << row->titleLabel()->text();
    EXPECT_EQ(titles, (QStringList{"<i>x</i>", "Coast", "Trip", "Loose"}));
    auto rows = section.rows();
    // Grouped rows sit 12 further in than the unnamed ones.
    EXPECT_EQ(rows[1]->parentWidget()->layout()->contentsMargins().left(), 20);
    // 8 is the base margin. The grouped rows have 12 more, which makes the 20 checked above.
    EXPECT_EQ(rows[3]->parentWidget()->layout()->contentsMargins().left(), 8);
    EXPECT_EQ(rows[0]->titleLabel()->textFormat(), Qt::PlainText);
    // The peer's name stays text in the tooltip.
    EXPECT_TRUE(rows[0]->toolTip().contains(QStringLiteral("Shared with you by &lt;i&gt;x&lt;/i&gt;.")));
    // Read-only: badge, tooltip line and the lock fallback; editable: none of them.
    EXPECT_NE(rows[1]->accessory(), nullptr);
    EXPECT_TRUE(rows[1]->toolTip().contains(QStringLiteral("read-only")));
    EXPECT_EQ(rows[1]->findChild<FolderMirrorThumbnailView*>()->fallbackSystemName(), "lock.doc");
    // Trip can be edited, so the badge, the tooltip line and the lock must all be missing, not
    // just one of them.
    EXPECT_EQ(rows[2]->accessory(), nullptr);
    EXPECT_FALSE(rows[2]->toolTip().contains(QStringLiteral("read-only")));
    EXPECT_EQ(rows[2]->findChild<FolderMirrorThumbnailView*>()->fallbackSystemName(), "folder.badge.person.crop");
    // The unnamed group's rows name the sharer in their subtitle, when there is one.
    EXPECT_EQ(rows[2]->subtitleLabel()->text(), "0");

    std::unique_ptr<QMenu> menu(rows[3]->makeContextMenu());
    EXPECT_EQ(actionTitles(*menu), (QStringList{"Open", "Refresh sharing status", "-", "Stop participating…"}));
    trigger(*menu, QStringLiteral("Refresh sharing status"));
    EXPECT_EQ(refreshed, 1);
    trigger(*menu, QStringLiteral("Open"));
    MainQueue::drain();

    // Set before the trigger, because the stubbed leave reads it at the moment it is called.
    leaveError = "The network is down.";
    trigger(*menu, QStringLiteral("Stop participating…"));
    // Exactly one request, with the id of the folder whose menu was used. It is recorded even
    // though the answer is a failure.
    EXPECT_EQ(left, (std::vector<UUID>{loose.folderID}));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("You will lose access to \u201cLoose\u201d")));
    ASSERT_NE(section.errorLabel(), nullptr);
    EXPECT_EQ(section.errorLabel()->text(), "The network is down.");
    EXPECT_EQ(section.errorLabel()->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    // A failed leave removes nothing: all four folders stay, and the message appears in addition
    // to them.
    EXPECT_EQ(section.rows().size(), 4u);
    // Positions are valid only after the layouts have run, so both the section's and its body's
    // are activated before the y values are compared.
    section.layout()->activate();
    section.body()->layout()->activate();
    EXPECT_GT(section.errorLabel()->parentWidget()->y(), section.rows().back()->parentWidget()->y());
    // A reload keeps it.
    participant.center.post(SharedFolderParticipantService::changedNotification);
    MainQueue::drain();
    ASSERT_NE(section.errorLabel(), nullptr);

    leaveError = std::nullopt;
    // The menu is made again from a freshly fetched row, because the reload in between may have
    // replaced the rows.
    std::unique_ptr<QMenu> again(section.rows()[3]->makeContextMenu());
    trigger(*again, QStringLiteral("Stop participating…"));
    // The message goes as soon as a leave succeeds, even though the catalogue has not been changed
    // yet.
    EXPECT_EQ(section.errorLabel(), nullptr);

    setCatalogue({});
    EXPECT_TRUE(section.showsNothing());
}

// Accepted with library sync off, a folder keeps its first copy: the section says so under
// the folders and offers to turn sync on; once sync is on the note goes.
TEST_F(SharedSectionsTest, SharedWithMeSaysWhyFoldersStandStillWhileSyncIsOffAndOffersToTurnItOn) {
    // Declared before the section, which is handed a pointer to it through the services, so it is
    // still there when the section is destroyed.
    platform::Published<bool> syncOn{false};
    SharedWithMeServices services;
    services.syncEnabled = &syncOn;
    std::vector<QWidget*> askedFrom;
    services.turnOnSync = [&](QWidget* parent) { askedFrom.push_back(parent); };
    SharedWithMeSection section(*sharedModel, *model, *mirror, participant.roots(), services);
    section.show();
    EXPECT_EQ(section.syncOffNote(), nullptr) << "nothing is shared: nothing to say";

    setCatalogue({test::makeEntry("Trip", "Trip")});
    ASSERT_NE(section.syncOffNote(), nullptr);
    QStringList texts;
    for (auto* label : section.syncOffNote()->findChildren<QLabel*>()) texts << label->text();
    // Comparing the whole list also shows that the note holds exactly one label.
    EXPECT_EQ(texts, QStringList{"Library sync is off, so these folders don't receive their owners' later changes."});
    section.layout()->activate();
    section.body()->layout()->activate();
    EXPECT_GT(section.syncOffNote()->y(), section.rows().back()->parentWidget()->y());
    auto* turnOn = section.syncOffNote()->findChild<QPushButton*>(QStringLiteral("TurnOnSync"));
    ASSERT_NE(turnOn, nullptr);
    EXPECT_EQ(turnOn->text(), QStringLiteral("Turn On Library Sync…"));
    turnOn->click();
    // The callback receives the section's window, not the button or the note, as the parent for
    // whatever it opens.
    EXPECT_EQ(askedFrom, std::vector<QWidget*>{section.window()});

    // No drain follows: the note must be gone when set returns, and the folder's row must still be
    // there.
    syncOn.set(true);
    EXPECT_EQ(section.syncOffNote(), nullptr);
    EXPECT_EQ(section.rows().size(), 1u);
}

TEST_F(SharedSectionsTest, FromMyDevicesGroupsByDeviceUnderTheirNames) {
    const UUID root = UUID::random();
    // Builds an entry for a folder from another device. Without a device name its local directory
    // falls back to "Device"; id, name and path may each be missing, which is what the cases below
    // vary.
    auto device = [&](const std::string& name, std::optional<std::string> id, std::optional<std::string> deviceName,
                      std::optional<std::string> path) {
        auto e = test::makeEntry(name, name, std::move(id), std::move(deviceName));
        e.devicePath = std::move(path);
        e.deviceDirectory = e.deviceName.value_or("Device");
        return e;
    };
    // Prints and Scans share the id "D-2" but only Prints carries the device's name. One named
    // group with a count of 2 shows that the id decides the grouping and the name is taken from
    // whichever entry has it.
    auto studio = device("Prints", "D-2", "Studio", std::nullopt);
    // The same device under another path root, without its name: still the studio's group.
    auto studioScans = device("Scans", "D-2", std::nullopt, VTDevicePath::make(root, "scans"));
    auto laptop = device("Travel", "D-1", "Laptop", std::nullopt);
    // A device path that does not parse: grouped by zone, named by its root.
    auto atelier = device("Sketches", std::nullopt, std::nullopt, "mistgarden://not-a-uuid/a");
    atelier.zoneName = "zone-Atelier";
    atelier.rootName = "Atelier";
    // Five assets of which i = 0 and i = 1 are downloaded, giving the "2/5" in Travel's subtitle.
    for (int i = 0; i < 5; ++i) test::addAsset(laptop, i < 2);
    // 3,000,000 bytes are shown as "3 MB", so the size is counted in powers of ten.
    laptop.declaredTotalBytes = 3'000'000;
    setCatalogue({studio, laptop, atelier, studioScans});

    std::vector<fs::path> revealed;
    FromMyDeviceSection section(*sharedModel, *model, *mirror, participant.roots(),
                                [&](const fs::path& url) { revealed.push_back(url); });
    section.resize(260, 600);
    section.show();
    std::vector<QString> groups;
    for (auto* group : section.groupRows()) groups.push_back(group->name());
    EXPECT_EQ(groups, (std::vector<QString>{"Atelier", "Laptop", "Studio"}));
    EXPECT_EQ(section.header()->count(), 4);
    // Rows follow their groups: Sketches under Atelier, Travel under Laptop, then Prints and Scans
    // under Studio. The indexes below rely on that order.
    const auto rows = section.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]->titleLabel()->text(), "Travel");
    EXPECT_EQ(rows[1]->subtitleLabel()->text(), "2/5 \u00b7 3 MB");
    EXPECT_EQ(section.groupRows()[2]->count(), 2);
    EXPECT_EQ(rows[3]->titleLabel()->text(), "Scans");
    EXPECT_TRUE(rows[1]->toolTip().startsWith(QStringLiteral("Uploaded from one of your other computers.")));
    for (auto* row : rows) EXPECT_EQ(row->parentWidget()->layout()->contentsMargins().left(), 20);

    std::unique_ptr<QMenu> menu(rows[1]->makeContextMenu());
    // Two entries only. These folders come from the user's own computers, so there is no sharing
    // to manage and nothing to leave.
    EXPECT_EQ(actionTitles(*menu), (QStringList{"Open", "Show in File Manager"}));
    trigger(*menu, QStringLiteral("Show in File Manager"));
    // The revealed path must be the one the entry works out from the participant's roots, not a
    // path on the device it came from.
    EXPECT_EQ(revealed, (std::vector<fs::path>{laptop.localDirectory(participant.roots())}));
}

// The whole sidebar with the three sections over a real catalogue, real mosaics and real
// previews; saved when VANTREL_SCREENSHOT_DIR names a folder, for a person to look at.
TEST_F(SharedSectionsTest, SidebarWithTheThreeSectionsFilled) {
    const URL favourite = folderWithPhotos("Portfolio", {"vips-8.14.1/rotation/1.jpg", "pillow-9.4.0/iptc.jpg"});
    const URL dolomiti = folderWithPhotos("Dolomiti 2024", {"pillow-9.4.0/xmp_test.jpg",
                                                           "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg",
                                                           "vips-8.14.1/rotation/6.jpg"});
    const URL wedding = folderWithPhotos("Wedding <b>Rossi", {"pillow-9.4.0/iptc.jpg"});
    // Gives the sidebar a folder of its own, so the shared sections are drawn together with the
    // ordinary ones.
    model->addMappedFolder(favourite);
    auto badges = badgesFor({dolomiti, wedding});
    for (const URL& folder : {favourite, dolomiti, wedding}) store->refresh(folder, true);
    MainQueue::drain();

    // Lists the given number of assets and marks the first ones as downloaded: 40 listed with 12
    // downloaded declares 40 * 2,300,000, or 92,000,000 bytes.
    auto entry = [](const std::string& name, std::optional<std::string> owner, bool canEdit, int listed, int downloaded) {
        auto e = test::makeEntry(name, name);
        e.ownerDisplayName = std::move(owner);
        e.canEdit = canEdit;
        for (int i = 0; i < listed; ++i) test::addAsset(e, i < downloaded);
        e.declaredTotalBytes = std::int64_t(listed) * 2'300'000;
        return e;
    };
    auto device = [](const std::string& name, const std::string& id, const std::string& deviceName, int listed) {
        auto e = test::makeEntry(name, name, id, deviceName);
        e.deviceDirectory = deviceName;
        for (int i = 0; i < listed; ++i) test::addAsset(e, true);
        e.declaredTotalBytes = std::int64_t(listed) * 1'800'000;
        return e;
    };
    // The order matters, because the list of mosaics below picks folders by position. The first
    // four are shared by other people and the last three come from two devices, which gives the 4
    // rows and 2 groups checked at the end.
    const std::vector<SharedFolderEntry> catalogue = {
        entry("Matrimonio", "Bea Conti", true, 40, 12), entry("Sardegna", "anna", false, 18, 18),
        entry("Scouting <i>x</i>", "<i>x</i>", true, 0, 0), entry("Archivio", std::nullopt, false, 7, 7),
        device("Camera Roll", "D-1", "iPhone di Luca", 230), device("Stampe", "D-2", "Studio", 64),
        device("Viaggi", "D-2", "Studio", 12)};
    setCatalogue(catalogue);
    // Mosaics from real photos for some of the folders; the others keep their fallback symbol.
    const std::vector<std::pair<std::size_t, std::string>> mosaics = {
        {0, "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg"}, {1, "vips-8.14.1/rotation/1.jpg"},
        {4, "pillow-9.4.0/iptc.jpg"}, {5, "pillow-9.4.0/xmp_test.jpg"}};
    // Stored under the folder's id, the same key by which the section's thumbnails look a mosaic
    // up.
    for (const auto& [index, fixture] : mosaics) mirror->store(catalogue[index].folderID, (test::fixturesDir() / fixture));
    MainQueue::drain();

    // The factory refers to this test's locals and returns new widgets for the sidebar to take
    // over. It is set before the view is built, since the view asks for its sections while it is
    // being constructed.
    FolderBrowserView::setSharedSectionsFactory([&]() -> std::vector<QWidget*> {
        return {new SharedByMeSection(*badges, *model, *store, {}),
                new SharedWithMeSection(*sharedModel, *model, *mirror, participant.roots()),
                new FromMyDeviceSection(*sharedModel, *model, *mirror, participant.roots())};
    });
    FavoriteSharing sharing;
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(44, 44, 46));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    {
        // The view lives in an inner scope, so it is destroyed while the badges, the sharing
        // object and the models it uses still exist.
        FolderBrowserView view(*model, *store, sharing, center);
        // The factory is held statically and captures locals by reference. Clearing it as soon as
        // the view has its sections keeps a later sidebar from calling it after this test is over.
        FolderBrowserView::setSharedSectionsFactory(nullptr);
        view.setPalette(dark);
        // Tall enough for every section above the filter panel.
        view.resize(300, 1500);
        view.show();
        // Opening one of the shared folders must select its row. Dolomiti sorts before Wedding, so
        // that row is the first.
        model->navigateTo(dolomiti);
        MainQueue::drain();
        QCoreApplication::processEvents();

        EXPECT_EQ(view.findChildren<SharedByMeSection*>().size(), 1u);
        EXPECT_EQ(view.findChild<SharedWithMeSection*>()->rows().size(), 4u);
        // Three folders but two groups, because two of them carry the same device id.
        EXPECT_EQ(view.findChild<FromMyDeviceSection*>()->groupRows().size(), 2u);
        EXPECT_TRUE(view.findChild<SharedByMeSection*>()->rows()[0]->isSelected());
        // Confirms that real pictures were loaded: one preview in the store and one mosaic in the
        // mirror. Otherwise the sidebar could pass the checks above with placeholders alone.
        EXPECT_TRUE(store->image(dolomiti).has_value());
        EXPECT_TRUE(mirror->image(catalogue[0].folderID).has_value());

        if (const char* folder = std::getenv("VANTREL_SCREENSHOT_DIR")) {
            // Makes the target folder if it is missing, because saving an image does not create
            // directories.
            fs::create_directories(folder);
            view.grab().save(QString::fromStdString((fs::path(folder) / "sidebar-shared-sections.png").string()));
        }
    }
    // Finishes pending deletions now, while badges and the other locals are alive. The fixture's
    // destructor does the same, but only after they are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace vt
