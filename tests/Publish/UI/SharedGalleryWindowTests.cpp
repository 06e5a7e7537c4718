// SPDX-License-Identifier: GPL-3.0-or-later
// The shared-gallery window, offscreen, over two users of one embedded account.
#include "SharedGalleryTestSupport.h"
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include "Cloud/Values/Asset.h"
#include "Platform/Workspace/Workspace.h"
#include "Publish/UI/SharedGallery/SharedGalleryView.h"
#include "Publish/UI/SharedGallery/SharedGalleryWindowController.h"
#include "Publish/UI/SharedGallery/SharedPhotoGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace vt {
namespace {

using test::PublishHarness;
using test::SharedGalleryWorld;
using SharedKind = SharedGalleryViewModel::State::Kind;

// Drives the shared-gallery window as bea, who reads galleries shared by anna. Each test goes
// through openLoaded, which opens the window for a share URL and pumps until the view model has
// stopped loading, then looks at the view or sends it mouse and key events. Opening a photo would
// start a program, so SetUp installs a launcher that only records the command line in launches.
// Open windows are kept in a static table under their zone name and would outlive a test, so
// TearDown closes them and then runs what is left in the queues.
class SharedGalleryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        // The lambda holds the fixture, so TearDown has to take it out again before the fixture
        // goes.
        platform::Workspace::setLauncherForTesting([this](const std::vector<std::string>& argv) {
            launches.push_back(argv);
            return Status{};
        });
    }
    void TearDown() override {
        // Walks over a copy of the table, because closing a window removes its entry and would
        // invalidate the iterator.
        for (auto& [key, window] : std::map(SharedGalleryWindowController::openWindows())) window->close();
        // Windows waiting for deferred deletion are destroyed here, while world is still there;
        // the members go only after TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Workspace::setLauncherForTesting(nullptr);
        // Work still on the main queue runs now instead of in the middle of the next test.
        platform::MainQueue::drain();
    }
    // Waits only for loading to end, so the window may come back loaded or failed; the caller
    // checks which page it shows.
    SharedGalleryWindowController* openLoaded(const std::string& url) {
        auto* window = SharedGalleryWindowController::open(world.beaMetadata(url), *world.beaService);
        PublishHarness::pumpUntil([&] { return window->viewModel()->state->kind != SharedKind::loading; });
        QCoreApplication::processEvents();
        return window;
    }
    // Searches by record name, such as "p-a", not by filename. An unknown name fails the test and
    // gives the point (0, 0), so the caller goes on with a click that means nothing.
    static QPoint cellCentre(SharedPhotoGrid* grid, const std::string& name) {
        for (int i = 0; i < int(grid->photos().size()); ++i)
            if (grid->photos()[std::size_t(i)].id.recordName == name) return grid->cellRect(i).center();
        ADD_FAILURE() << "no cell " << name;
        return {};
    }

    SharedGalleryWorld world;
    // One entry for each launch, holding the complete argument list.
    std::vector<std::vector<std::string>> launches;
};

TEST_F(SharedGalleryWindow, OneWindowPerZoneShowsTheGridAndReopensFreshAfterClosing) {
    auto* window = openLoaded(world.handURL);
    EXPECT_EQ(window->windowTitle(), "Shared by anna Tester");
    EXPECT_EQ(window->key(), "VTGallery-hand");
    EXPECT_EQ(window->centralWidget()->size(), QSize(720, 480));
    EXPECT_EQ(window->view()->minimumSize(), QSize(520, 360));
    // Page 2 is the grid; the failure is page 1 and loading is page 0.
    ASSERT_EQ(window->view()->currentPage(), 2);
    EXPECT_EQ(window->view()->countLabel()->text(), "3 photos");
    EXPECT_EQ(window->view()->grid()->photos().size(), 3u);

    // Opening the same zone again brings the window forward without reading it again.
    int changes = 0;
    // The count stays at 0 only if neither subscribing nor the second open() reports a state.
    auto subscription = window->viewModel()->state.subscribe([&](const auto&) { ++changes; });
    EXPECT_EQ(SharedGalleryWindowController::open(world.beaMetadata(world.handURL), *world.beaService), window);
    // A reload that was merely queued would show up here, before the count is checked.
    platform::MainQueue::drain();
    EXPECT_EQ(changes, 0);

    auto* trip = openLoaded(world.tripURL);
    EXPECT_NE(trip, window);
    EXPECT_EQ(trip->windowTitle(), "Trip");
    EXPECT_EQ(SharedGalleryWindowController::openWindows().size(), 2u);

    // Released while the view model it listens to still exists.
    subscription.reset();
    window->close();
    // The entry goes during close() itself, not with the later deletion of the window, so the next
    // open() builds a new one.
    EXPECT_EQ(SharedGalleryWindowController::openWindows().count("VTGallery-hand"), 0u);
    // Not openLoaded: the loading text can be seen only before anything is pumped.
    auto* again = SharedGalleryWindowController::open(world.beaMetadata(world.handURL), *world.beaService);
    EXPECT_EQ(again->viewModel()->state->message, "Opening the shared gallery…");
    EXPECT_EQ(again->view()->loadingMessage()->text(), "Opening the shared gallery…");
    // Lets the read finish inside this test, while again is still open.
    PublishHarness::pumpUntil([&] { return again->viewModel()->state->kind == SharedKind::loaded; });
}

TEST_F(SharedGalleryWindow, AZoneWithoutGalleryShowsTheFailureAndTryAgainReloads) {
    auto* window = openLoaded(world.emptyURL);
    ASSERT_EQ(window->view()->currentPage(), 1);
    EXPECT_EQ(window->view()->failureMessage()->text().toStdString(),
              SharedGalleryService::acceptanceFailureText(SharedGalleryError::noGalleryInZone));
    QTest::mouseClick(window->view()->tryAgainButton(), Qt::LeftButton);
    // The click puts the view back on the loading page at once, before any event is pumped.
    EXPECT_EQ(window->view()->currentPage(), 0);
    // The zone still has no gallery, so this waits for any end of loading; waiting for loaded
    // would not succeed.
    PublishHarness::pumpUntil([&] { return window->viewModel()->state->kind != SharedKind::loading; });
}

TEST_F(SharedGalleryWindow, ThumbnailsDecodeWhenDrawnAndPeerTextsStayPlain) {
    auto* window = openLoaded(world.handURL);
    SharedPhotoGrid* grid = window->view()->grid();
    (void)grid->grab();
    // grab() paints the grid without a screen, so the cells have been drawn, and their thumbnails
    // decoded, by the time of these checks.
    EXPECT_TRUE(grid->hasThumbnailImage("p-a"));
    EXPECT_TRUE(grid->hasThumbnailImage("p-c"));
    EXPECT_FALSE(grid->hasThumbnailImage("p-b"));  // no thumb: the photo symbol
    EXPECT_EQ(window->view()->countLabel()->textFormat(), Qt::PlainText);

    SharedPhoto photo;
    photo.filename = "<b>bold</b>.jpg";
    photo.width = 640;
    photo.height = 480;
    EXPECT_EQ(SharedPhotoGrid::toolTipText(photo), QString::fromUtf8("<b>bold</b>.jpg\n640 × 480"));
    // One missing side is enough to drop the whole size line: the width is still 640, yet only the
    // filename remains.
    photo.height = 0;
    EXPECT_EQ(SharedPhotoGrid::toolTipText(photo), "<b>bold</b>.jpg");

    cloud::ShareMetadata metadata = world.beaMetadata(world.handURL);
    metadata.share.title = "<i>Trip</i> [*]";
    metadata.share.recordID.zoneID.zoneName = "VTGallery-title";
    SharedGalleryWindowController titled(metadata, "VTGallery-title", *world.beaService);
    EXPECT_EQ(titled.windowTitle(), "<i>Trip</i> [[*]]");  // shown as "<i>Trip</i> [*]"
}

TEST_F(SharedGalleryWindow, TwoQuickDoubleClicksOpenThePhotoOnce) {
    auto* window = openLoaded(world.handURL);
    SharedPhotoGrid* grid = window->view()->grid();
    const QPoint where = cellCentre(grid, "p-a");
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, where);
    // Nothing is pumped between the two double clicks, so the second one meets a download that is
    // still under way.
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, where);
    PublishHarness::pumpUntil([&] { return window->viewModel()->downloading->empty(); });
    // The launch may still be queued when the download set empties; draining also brings out a
    // second launch, if there were one.
    platform::MainQueue::drain();
    ASSERT_EQ(launches.size(), 1u);
    // The local name joins the record name and the filename: "p-a" and "a.jpg" give
    // VTShared-p-a-a.jpg.
    EXPECT_EQ(launches[0], (std::vector<std::string>{
                               "xdg-open", platform::Workspace::fileURL(world.beaService->downloadFolder() / "VTShared-p-a-a.jpg")}));
}

TEST_F(SharedGalleryWindow, AFailedDownloadAlertsAndKeepsTheSpinnerUntilOK) {
    auto* window = openLoaded(world.handURL);
    // Set after the gallery has loaded, so the fault hits the photo's download and not the reading
    // of the grid.
    world.beaFaults->inject(cloud::FaultInjectingBackend::Operation::fetchRecords, {4, "The network is down.", std::nullopt});
    SharedPhotoGrid* grid = window->view()->grid();
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, cellCentre(grid, "p-a"));
    QMessageBox* alert = nullptr;
    // The alert appears only after the failure has come back, and it is found as a child of the
    // window.
    PublishHarness::pumpUntil([&] {
        alert = window->findChild<QMessageBox*>();
        return alert != nullptr;
    });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QString::fromUtf8("Couldn't download “a.jpg”"));
    EXPECT_EQ(alert->informativeText(), "The network is down.");
    // The photo counts as downloading for as long as the alert is open; the click on OK below is
    // what clears it.
    EXPECT_EQ(window->viewModel()->downloading->count("p-a"), 1u);
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(window->viewModel()->downloading->empty());
    EXPECT_TRUE(launches.empty());
}

TEST_F(SharedGalleryWindow, EscAndCtrlWCloseIt) {
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        // The key as text, such as "Ctrl+W", to tell the two rounds apart in a failure message.
        const std::string name = QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
        auto* window = openLoaded(world.handURL);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name;
        // A real key press goes to the focused child first, so this also covers a child that would
        // swallow the key. The window gets it only if nothing has the focus.
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, key, modifiers);
        EXPECT_EQ(SharedGalleryWindowController::openWindows().count("VTGallery-hand"), 0u) << name;
        // The closed window is destroyed before the next round opens the same zone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The loaded grid and a failure, at a large and a small maximised size.
TEST_F(SharedGalleryWindow, TextsFitAndNothingOverlaps) {
    for (const auto& [url, state] : {std::pair{world.tripURL, "loaded"}, std::pair{world.emptyURL, "failed"}}) {
        auto* window = openLoaded(url);
        // The list is built once, before the first resize, so the third size is the one the window
        // opened with.
        for (const QSize size : {QSize(1600, 970), QSize(1024, 670), window->size()}) {
            window->resize(size);
            QCoreApplication::processEvents();
            const std::string name = std::string("shared-gallery-") + state + "-" + std::to_string(size.width()) +
                                     "x" + std::to_string(size.height());
            // Comparing with an empty list makes a failure print the problems themselves.
            EXPECT_EQ(test::layoutProblems(window), std::vector<std::string>{}) << name;
            test::saveScreenshot(window, name);
        }
    }
}

// Under a real X server (xvfb-run), VANTREL_SCREENSHOT=<prefix> writes the window over a gallery
// of real photos.
TEST_F(SharedGalleryWindow, Screenshot) {
    const char* prefix = std::getenv("VANTREL_SCREENSHOT");
    if (!prefix) GTEST_SKIP() << "set VANTREL_SCREENSHOT to write it";
    const std::filesystem::path fixtures = test::fixturesDir();
    // Each pair is the filename to show and the fixture behind it; the empty path makes a photo
    // record without thumb or image.
    const std::vector<std::pair<std::string, std::filesystem::path>> files = {
        {"lake.jpg", fixtures / "pillow-9.4.0/xmp_test.jpg"},
        {"street.jpg", fixtures / "exiv2-0.27.6/exiv2-bug937.jpg"},
        {"portrait.jpg", fixtures / "vips-8.14.1/rotation/1.jpg"},
        {"turned.jpg", fixtures / "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg"},
        {"pen.jpg", fixtures / "piexif-1.1.3/r_pen.jpg"},
        {"no-thumbnail.jpg", {}},
    };
    auto db = world.annaContainer->privateCloudDatabase();
    const cloud::ZoneID zone("VTGallery-shot");
    // The zone has to exist before records can be saved into it.
    ASSERT_TRUE(db->saveZonesBlocking({cloud::RecordZone{zone}})[0].result);
    cloud::Record gallery("Gallery", cloud::RecordID("g", zone));
    gallery.set("title", std::string("Weekend by the lake"));
    cloud::ModifyRequest request;
    request.recordsToSave.push_back(gallery);
    for (std::size_t i = 0; i < files.size(); ++i) {
        cloud::Record photo("Photo", cloud::RecordID("p" + std::to_string(i), zone));
        // Numbers the photos in list order, from 0 for lake.jpg to 5 for no-thumbnail.jpg.
        photo.set("sortOrder", std::int64_t(i));
        photo.set("filename", files[i].first);
        if (!files[i].second.empty()) {
            photo.set("thumb", cloud::Asset(files[i].second));
            photo.set("image", cloud::Asset(files[i].second));
        }
        request.recordsToSave.push_back(photo);
    }
    ASSERT_FALSE(db->modifyRecordsBlocking(request).error);
    cloud::Share share;
    // This record name makes the share cover the whole zone, so the gallery and its photos need no
    // links to a shared root record.
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, zone);
    share.title = "Weekend by the lake";
    cloud::ShareParticipant bea;
    bea.userIdentity.emailAddress = "bea@example.com";
    bea.permission = cloud::ShareParticipant::Permission::readOnly;
    share.participants.push_back(bea);
    auto saved = db->saveShareBlocking(share);
    ASSERT_TRUE(saved);

    // The URL comes from the saved share, so the window can be opened only after the save.
    auto* window = openLoaded(saved->url);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(prefix) + "-shared-gallery.png"));
}

}  // namespace
}  // namespace vt
