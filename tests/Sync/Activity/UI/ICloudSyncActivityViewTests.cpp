// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Activity/ICloudSyncActivityView.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Sync/Store/SyncStore.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QApplication>
#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using Pending = VTSyncStoreLite::Pending;

// Drives the cloud activity page as a real widget and checks what it shows and which requests its
// buttons send. The fixture owns the published values, the store and the fake inbox; make() hands
// the view pointers to them, shows it and drains the main queue. From then on a test changes a
// value or clicks a button, then reads the page through texts() or the inbox through its recorded
// calls. What the view should find at its start is set before make(), and thumbnailFile has to be,
// since make() copies it.
class FakeInbox : public OriginalRequestSource {
public:
    // One entry per approve() call, so a single call with three rows can be told from three calls
    // with one row.
    std::vector<std::vector<OriginalRequestRow>> approved;
    std::vector<OriginalRequestRow> denied;
    void approve(const std::vector<OriginalRequestRow>& requests) override { approved.push_back(requests); }
    void deny(const OriginalRequestRow& request) override { denied.push_back(request); }
};

// The id and the asset id both come from the name, so a test can address the same photo again with
// UUID::named(name), as the busy set does. Without a requester the page says "a participant".
OriginalRequestRow request(const std::string& name, std::optional<std::string> requester = std::string("Anna")) {
    return {"req-" + name, UUID::named(name), name + ".NEF", std::move(requester), "Trip"};
}

class ICloudSyncActivityViewTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the clock stays manual until the view and the store
    // are gone.
    test::ManualClockScope clock;
    test::TempDir dir;
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(dir / "sync");
    platform::NotificationCenter center;
    // The view gets raw pointers to these published values, so they must outlive it. TearDown
    // drops the view while they still exist.
    platform::Published<LibrarySyncStatus> status{LibrarySyncStatus::idle()};
    platform::Published<std::optional<std::string>> lastError;
    platform::Published<std::optional<Date>> lastSyncDate;
    // The tests expect 1 to show as available and 3 as unavailable.
    platform::Published<int> accountStatus{1};
    platform::Published<std::optional<fs::path>> selected;
    std::shared_ptr<FakeInbox> inbox = std::make_shared<FakeInbox>();
    // What the originals exchange installs, as the program's tab follows it.
    platform::Published<std::shared_ptr<OriginalRequestSource>> installedSource;
    // The row count given with each confirmation question, recorded before the answer, so a
    // refused question counts too.
    std::vector<std::size_t> confirmations;
    // The answer to that question. It is read when the question is asked, so a test can change it
    // after make().
    bool confirm = true;
    std::unique_ptr<ICloudSyncActivityView> view;
    // A real photo for every thumbnail asked for; none when empty.
    fs::path thumbnailFile;

    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        test::uiTestApplication();
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
            // Same folder id and root path as the rows seed() writes, which refer to this folder.
            return lite.upsertFolder({UUID::named("folder"), "/photos/trip", "trip", "trip", ""});
        }));
    }
    void TearDown() override {
        // The view goes first, while the values it points to exist. The drain then runs what is
        // still queued before the fixture's members are destroyed.
        view.reset();
        MainQueue::drain();
    }

    void make(bool withInbox = true) {
        ICloudSyncActivityView::Services s;
        s.status = &status;
        s.lastError = &lastError;
        s.lastSyncDate = &lastSyncDate;
        s.accountStatus = &accountStatus;
        s.selectedImage = &selected;
        if (withInbox) installedSource.set(inbox);
        // Given even without an inbox: the published pointer is then null, and a test can install
        // the source later through the same object.
        s.requests = &installedSource;
        s.model.store = store;
        s.model.notifications = &center;
        // Holds a copy of the path, so setting thumbnailFile after make() has no effect. The
        // callback is answered before the call returns, with no picture when the path is empty or
        // the file gives no thumbnail.
        s.model.requestThumb = [file = thumbnailFile](const fs::path&, SyncActivityModel::PictureCallback done) {
            if (file.empty()) return done(std::nullopt);
            std::optional<platform::Picture> picture;
            if (auto source = platform::ImageSource::open(file))
                if (auto thumb = source->thumbnail({.maxPixelSize = 256})) picture = *thumb;
            done(picture);
        };
        // Fixed sizes make the text predictable: 2'000'000 bytes appear as "2 MB".
        s.model.computeStorage = [](auto done) { done(StorageEstimate{.estimatedCloudBytes = 2'000'000, .predictedCloudBytes = 5'500'000}); };
        s.confirmApproveAll = [this](QWidget*, std::size_t count) {
            confirmations.push_back(count);
            return confirm;
        };
        view = std::make_unique<ICloudSyncActivityView>(std::move(s));
        view->resize(320, 900);
        view->show();
        // Runs the work queued while the page was built, so a test can read the texts as soon as
        // make() returns.
        MainQueue::drain();
    }

    // Writes count rows in one store call, with ids from "a0" and names from IMG_0000.jpg upwards.
    // Each row carries the same pending mask, which puts it in the upload queue.
    void seed(int count, std::int64_t mask) {
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
            for (int i = 0; i < count; ++i) {
                VTSyncStoreLite::AssetRow row;
                row.assetID = UUID::named("a" + std::to_string(i));
                row.folderID = UUID::named("folder");
                row.rootPath = "/photos/trip";
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
                row.relativePath = name;
                // One second apart, so no two rows share a time: row 0 gets 1000 s, row 159 gets
                // 1159 s.
                row.fileModifiedAt = Date{} + std::chrono::seconds(1000 + i);
                row.pendingMask = mask;
                // The first failed row ends the loop, and its error becomes the result that the
                // assertion checks.
                if (auto r = lite.upsertAsset(row); !r) return r;
            }
            return {};
        }));
    }

    // contains() and indexOf() on this list compare whole entries, so an expectation needs the
    // complete label and not a part of it.
    QStringList texts() const { return view->shownTexts(); }
    // The index counts visible buttons with this exact title, from 0. It returns null when there
    // are fewer, so callers assert before they click.
    QAbstractButton* button(const QString& title, int index = 0) const {
        int seen = 0;
        for (auto* b : view->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == title && seen++ == index) return b;
        return nullptr;
    }
};

TEST_F(ICloudSyncActivityViewTest, SyncOffShowsOnlyTheHint) {
    status.set(LibrarySyncStatus::disabled());
    make();
    // Compares the complete list, so a section or header line that still showed with sync off
    // would fail here.
    EXPECT_EQ(texts(), (QStringList{"Sync off",
                                    "The library is not synced with the cloud store. Turn it on in Settings ▸ Cloud."}));
}

TEST_F(ICloudSyncActivityViewTest, HeaderAndSectionsFollowTheModel) {
    seed(3, Pending::record | Pending::thumb);
    status.set(LibrarySyncStatus::uploading(40));
    make(false);
    QStringList shown = texts();
    // The 3 is the number of queued rows; the 40 carried by the status does not appear in the
    // header.
    EXPECT_TRUE(shown.contains("Uploading · 3 photos"));
    EXPECT_TRUE(shown.contains("Cloud store available"));
    EXPECT_TRUE(shown.contains("—"));
    EXPECT_FALSE(shown.contains("REQUESTED ORIGINALS"));
    // The dash stands where a sync date is missing. Upload must follow it directly, so nothing,
    // such as a requests section, comes between. The check above makes sure that the dash was
    // found.
    EXPECT_EQ(shown.indexOf("UPLOAD ↑"), shown.indexOf("—") + 1);
    EXPECT_TRUE(shown.contains("IMG_0000.jpg"));
    EXPECT_TRUE(shown.contains("IMG_0001.jpg"));
    EXPECT_TRUE(shown.contains("metadata+thumb"));
    EXPECT_TRUE(shown.contains("of 3 in the cloud store"));
    EXPECT_TRUE(shown.contains("thumbnails and sidecars — originals only on request"));
    EXPECT_TRUE(shown.contains("no delta received in this session"));
    EXPECT_TRUE(shown.contains("no photo selected"));
    EXPECT_TRUE(shown.contains("none"));

    // Changed on a finished page and read back without draining the queue: the page has to follow
    // the values at once.
    accountStatus.set(3);
    lastError.set(std::string("quota exceeded"));
    EXPECT_TRUE(texts().contains("Cloud store unavailable"));
    EXPECT_TRUE(texts().contains("quota exceeded"));
}

TEST_F(ICloudSyncActivityViewTest, EmptyOutboxShowsWhatSyncIsDoing) {
    // No rows are seeded, so the 4 of the status shows up in the upload section while the header
    // counts 0 queued photos.
    status.set(LibrarySyncStatus::uploading(4));
    make();
    EXPECT_TRUE(texts().contains("photos to upload"));
    EXPECT_TRUE(texts().contains("Uploading · 0 photos"));
    status.set(LibrarySyncStatus::scanning("trip"));
    EXPECT_EQ(texts().indexOf("trip"), texts().indexOf("scan") + 1);
    status.set(LibrarySyncStatus::paused());
    EXPECT_TRUE(texts().contains("nothing queued"));
    EXPECT_TRUE(texts().contains("2 MB"));
}

TEST_F(ICloudSyncActivityViewTest, NewSelectionShowsItsNameBeforeItsState) {
    seed(1, Pending::xmp);
    selected.set(fs::path("/photos/trip/IMG_0000.jpg"));
    make();
    EXPECT_TRUE(texts().contains("queued"));
    // This path has no row in the store. The name must show at once, and the state follows when
    // the clock has moved on.
    selected.set(fs::path("/photos/trip/other.jpg"));
    EXPECT_TRUE(texts().contains("other.jpg"));
    EXPECT_FALSE(texts().contains("metadata"));
    clock.advance(3);
    EXPECT_TRUE(texts().contains("not (yet) in the library database"));
}

TEST_F(ICloudSyncActivityViewTest, RequestedOriginalsThroughTheInbox) {
    inbox->pending.set({request("one", std::nullopt)});
    make();
    EXPECT_TRUE(texts().contains("REQUESTED ORIGINALS"));
    EXPECT_TRUE(texts().contains("1 pending request"));
    EXPECT_TRUE(texts().contains("a participant · “Trip”"));

    inbox->pending.set({request("one"), request("two"), request("three")});
    // A busy row shows a spinner in place of its buttons. With "two" busy, the visible Deny
    // buttons belong to "one" and "three", so index 1 is "three".
    inbox->busyAssetIDs.set({UUID::named("two")});
    EXPECT_TRUE(texts().contains("3 pending requests"));
    int spinners = 0;
    // isVisible() adds 0 or 1, so hidden spinners are not counted.
    for (auto* bar : view->findChildren<platform::SpokeSpinner*>(QStringLiteral("requestBusy"))) spinners += bar->isVisible();
    EXPECT_EQ(spinners, 1);
    ASSERT_TRUE(button("Deny", 1));
    button("Deny", 1)->click();
    ASSERT_EQ(inbox->denied.size(), 1u);
    EXPECT_EQ(inbox->denied[0].id, "req-three");

    // Cancelled: nothing approved; confirmed: exactly the three rows shown.
    confirm = false;
    button("Approve All")->click();
    EXPECT_TRUE(inbox->approved.empty());
    confirm = true;
    button("Approve All")->click();
    // Asked both times, and with 3: the busy row counts as well.
    EXPECT_EQ(confirmations, (std::vector<std::size_t>{3, 3}));
    ASSERT_EQ(inbox->approved.size(), 1u);
    EXPECT_EQ(inbox->approved[0], inbox->pending.get());

    inbox->pending.set({});
    EXPECT_FALSE(texts().contains("REQUESTED ORIGINALS"));
}

// The page is rebuilt on every refresh (the model refreshes every few seconds): a refresh
// between a click's press and its release must not swallow the click. Pressed and released
// through the window, as the window system delivers them, so the release finds whatever
// widget is under the pointer then.
TEST_F(ICloudSyncActivityViewTest, AClickOnARequestSurvivesARefreshBetweenPressAndRelease) {
    inbox->pending.set({request("one")});
    make();
    // Gives each pass its own date, 700'000'001 s and then 700'000'002 s, so the second pass
    // brings a new value too.
    int refresh = 0;
    for (const QString& title : {QStringLiteral("Approve"), QStringLiteral("Deny")}) {
        SCOPED_TRACE(title.toStdString());
        QAbstractButton* target = button(title);
        ASSERT_TRUE(target);
        // Worked out before the press, because the button may be gone by the release. The view is
        // the top-level window, so its coordinates are also those of the window that gets the
        // events.
        const QPoint at = target->mapTo(view.get(), target->rect().center());
        QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, at);
        lastSyncDate.set(Date{} + std::chrono::seconds(700'000'000 + ++refresh));
        // The event loop turns between the two: whatever the refresh let go of is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, at);
        MainQueue::drain();
        QApplication::processEvents();
        // The refresh still reaches the page once the button is let go.
        EXPECT_FALSE(texts().contains("—")) << texts().join(" | ").toStdString();
    }
    // Exactly one of each: the click was neither lost nor delivered twice.
    ASSERT_EQ(inbox->approved.size(), 1u);
    EXPECT_EQ(inbox->approved[0], inbox->pending.get());
    ASSERT_EQ(inbox->denied.size(), 1u);
    EXPECT_EQ(inbox->denied[0].id, "req-one");
}

// The program makes the tab when the log panel opens on it, before its launch installs the
// originals exchange: the requests show once the source is installed, and follow it.
TEST_F(ICloudSyncActivityViewTest, RequestsShowFromASourceInstalledAfterTheTabWasMade) {
    make(false);
    EXPECT_FALSE(texts().contains("REQUESTED ORIGINALS"));
    // Filled before it is installed, so the rows must be read on installation and not only when
    // they change. The later set() checks that changes are followed as well.
    inbox->pending.set({request("one")});
    installedSource.set(inbox);
    EXPECT_TRUE(texts().contains("REQUESTED ORIGINALS"));
    EXPECT_TRUE(texts().contains("1 pending request"));
    inbox->pending.set({request("one"), request("two")});
    EXPECT_TRUE(texts().contains("2 pending requests"));
    ASSERT_TRUE(button("Deny", 1));
    button("Deny", 1)->click();
    ASSERT_EQ(inbox->denied.size(), 1u);
    EXPECT_EQ(inbox->denied[0].id, "req-two");
}

// Every section filled, as a long session shows them: they come in their order, and the
// page scrolls to the lower ones. VANTREL_ACTIVITY_SHOT names a file to save both views to.
TEST_F(ICloudSyncActivityViewTest, AFullTabListsItsSectionsInOrderAndScrollsToTheLastOne) {
    thumbnailFile = test::fixturesDir() / "pillow-9.4.0" / "xmp_test.jpg";
    seed(160, Pending::record | Pending::thumb | Pending::xmp);
    status.set(LibrarySyncStatus::uploading(160));
    lastSyncDate.set(clock.clock().now());
    selected.set(fs::path("/photos/trip/IMG_0002.jpg"));
    inbox->pending.set({request("DSC_0412"), request("DSC_0413", std::nullopt)});
    inbox->busyAssetIDs.set({UUID::named("DSC_0413")});
    make();
    // Posted after make(), because the model that gets this notification center does not exist
    // before. The clock then moves on to let timed work run.
    center.post("VTSyncDeltaApplied", nullptr,
                {{"folder", Value(std::string("trip"))}, {"summary", Value(std::string("+12 new, 3 changed"))}});
    clock.advance(3);
    view->resize(340, 1100);
    QApplication::processEvents();

    const QStringList shown = texts();
    // Starting at -1 also catches a missing section: indexOf() gives -1, which is not greater than
    // any earlier position.
    qsizetype previous = -1;
    for (const char* section : {"REQUESTED ORIGINALS", "UPLOAD ↑", "DOWNLOAD ↓", "THIS PHOTO", "ERRORS"}) {
        const qsizetype at = shown.indexOf(QString::fromUtf8(section));
        EXPECT_GT(at, previous) << section;
        previous = at;
    }
    const QImage top = view->grab().toImage();
    QScrollBar* scroll = nullptr;
    for (auto* bar : view->findChildren<QScrollBar*>())
        if (bar->isVisible() && bar->orientation() == Qt::Vertical) scroll = bar;
    ASSERT_TRUE(scroll);
    // A maximum of 0 would mean that everything fits, and the comparison of the two views below
    // would prove nothing.
    ASSERT_GT(scroll->maximum(), 0) << "160 queued photos fit without scrolling";
    scroll->setValue(scroll->maximum());
    QApplication::processEvents();
    const QImage bottom = view->grab().toImage();
    EXPECT_NE(top, bottom);
    // The name needs an image suffix, since QImage::save() picks the format from it. For example
    // shot.png gives shot.png and shot.png.bottom.png.
    if (const char* target = std::getenv("VANTREL_ACTIVITY_SHOT")) {
        EXPECT_TRUE(top.save(QString::fromLocal8Bit(target)));
        EXPECT_TRUE(bottom.save(QString::fromLocal8Bit(target) + ".bottom.png"));
    }
}

}  // namespace
}  // namespace vt
