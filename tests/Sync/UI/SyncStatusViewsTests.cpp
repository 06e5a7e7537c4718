// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/CloudSettings.h"
#include "LibrarySyncManagerFixture.h"
#include "SyncUITestSupport.h"
#include "support/UITestApplication.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Sync/UI/Status/SyncStatusPopover.h"
#include "Sync/UI/Status/SyncStatusToolbarItem.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace vt::test {
namespace {

// Tests the toolbar item and the popover, which both observe the same manager and the same fake
// activity log. Tests set the manager's published values directly and read the widgets straight
// afterwards, mostly without running the event loop. The services record what the views ask for:
// revealed paths, requests to open the settings, and the account callback, which waits until a
// test answers it. The toolbar item tracks the peak of the upload queue, and the popover takes
// such a peak as a constructor argument to work out its progress.
class SyncStatusViewsTest : public LibrarySyncManagerTest {
protected:
    void SetUp() override {
        uiTestApplication();
        LibrarySyncManagerTest::SetUp();
        makeManager();
    }

    SyncStatusPopover::Services services() {
        SyncStatusPopover::Services s;
        // Held back so that a test can see the state before the answer. The callback is empty
        // until a popover has asked for the account.
        s.fetchAccountStatus = [this](std::function<void(int)> done) { pendingAccount = std::move(done); };
        s.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
        s.openSettings = [this] { ++settingsOpened; };
        return s;
    }
    static QString text(QWidget* root, const char* name) {
        auto* label = root->findChild<QLabel*>(name);
        // A missing label gives a marker text, so the comparison fails with a readable message
        // instead of using a null pointer.
        return label ? label->text() : QString("<none>");
    }

    FakeActivityLog log;
    std::function<void(int)> pendingAccount;
    std::vector<std::filesystem::path> revealed;
    int settingsOpened = 0;
};

TEST_F(SyncStatusViewsTest, ToolbarItemKeepsThePeakOfChangesSeenOnScreen) {
    manager->status.set(Status::uploading(40));
    SyncStatusToolbarItem item(false, *manager, log.feed(), services());
    EXPECT_EQ(item.queuePeak(), 0);  // the status found on arrival does not count

    std::vector<std::int64_t> peaks;
    for (const Status& s : {Status::uploading(500), Status::uploading(320), Status::scanning("Any"),
                            Status::uploading(300), Status::idle()}) {
        // The peak rises to 500 with the first status. The lower counts 320 and 300 keep it, and
        // so does the scan between them; idle sets it back to 0.
        manager->status.set(s);
        peaks.push_back(item.queuePeak());
    }
    EXPECT_EQ(peaks, (std::vector<std::int64_t>{500, 500, 500, 500, 0}));
}

TEST_F(SyncStatusViewsTest, ToolbarItemShowsSpinnerOrSymbolDotAndTitle) {
    SyncStatusToolbarItem wide(false, *manager, log.feed(), services());
    SyncStatusToolbarItem compact(true, *manager, log.feed(), services());
    // isVisible is false for a child while its window is hidden, so both items must be shown
    // before the checks below mean anything.
    wide.show();
    compact.show();

    manager->status.set(Status::scanning("Rome"));
    EXPECT_TRUE(wide.spinner()->isVisible());
    EXPECT_FALSE(wide.symbolLabel()->isVisible());
    EXPECT_EQ(wide.titleLabel()->text(), "Scanning Rome");
    EXPECT_TRUE(wide.titleLabel()->isVisible());
    EXPECT_FALSE(compact.titleLabel()->isVisible());
    EXPECT_TRUE(compact.spinner()->isVisible());

    // An error with an empty message still replaces the spinner with the symbol, and the tooltip
    // keeps its prefix with nothing after it.
    manager->status.set(Status::error(""));
    EXPECT_FALSE(wide.spinner()->isVisible());
    EXPECT_TRUE(wide.symbolLabel()->isVisible());
    EXPECT_EQ(wide.toolTip(), "Cloud Sync: ");

    EXPECT_FALSE(wide.dot()->isVisible());
    // Both items follow the same count, so one change lights the dot on the wide and the compact
    // form.
    log.unseen.set(3);
    EXPECT_TRUE(wide.dot()->isVisible());
    EXPECT_TRUE(compact.dot()->isVisible());
}

TEST_F(SyncStatusViewsTest, PopoverShowsProgressFactsAndTheNewestActivity) {
    manager->isEnabled.set(true);
    manager->status.set(Status::uploading(50));
    log.fill(40, clock.clock().now());
    log.unseen.set(3);
    // The third argument is the queue's peak. With 50 changes still waiting out of 120, the
    // progress is 120 - 50 = 70.
    SyncStatusPopover popover(*manager, log.feed(), 120, services());
    popover.show();
    EXPECT_EQ(log.unseen.get(), 0);  // opening counts as having seen the activity

    EXPECT_EQ(text(&popover, "progress.text"), "70 of 120 sent since the queue last emptied");
    EXPECT_EQ(popover.findChild<QProgressBar*>("progress")->value(), 70);
    EXPECT_EQ(text(&popover, "fact.Account"), "Checking\u2026");
    EXPECT_EQ(text(&popover, "fact.Last sync"), "Not yet in this session");
    // The popover lists four events and sums up the others: 40 - 4 = 36.
    EXPECT_EQ(popover.findChildren<QWidget*>("activity.row").size(), 4);
    EXPECT_EQ(text(&popover, "activity.more"), "and 36 more in this session");

    ASSERT_TRUE(pendingAccount);
    // The answer replaces "Checking…" in the open popover, and status 1 is shown as the
    // description of the configured store.
    pendingAccount(1);
    EXPECT_EQ(text(&popover, "fact.Account"), QString::fromStdString(cloud::CloudSettings::load().storeDescription()));
    manager->accountStatus.set(0);  // an undetermined answer keeps the last known status
    EXPECT_EQ(text(&popover, "fact.Account"), QString::fromStdString(cloud::CloudSettings::load().storeDescription()));
    manager->accountStatus.set(3);
    EXPECT_EQ(text(&popover, "fact.Account"), "Not signed in \u2014 check the user in cloud.json");

    manager->status.set(Status::idle());
    // No events are processed after the status change, so the bar must already be gone from the
    // child tree, not merely waiting for a deferred delete.
    EXPECT_EQ(popover.findChild<QProgressBar*>("progress"), nullptr);

    // The first button belongs to the newest event, number 0, whose path ends in IMG_1000.CR3.
    popover.findChildren<QPushButton*>("activity.show").front()->click();
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{"/home/me/Pictures/Rome/IMG_1000.CR3"}));
}

TEST_F(SyncStatusViewsTest, PopoverButtonsFollowEnabledAndPaused) {
    manager->isEnabled.set(false);
    SyncStatusPopover off(*manager, log.feed(), 0, services());
    // With sync off these buttons are not created at all. While paused, by contrast, Check Now
    // exists but is disabled.
    EXPECT_EQ(off.findChild<QPushButton*>("button.pauseResume"), nullptr);
    EXPECT_EQ(off.findChild<QPushButton*>("button.checkNow"), nullptr);
    EXPECT_EQ(off.findChild<QPushButton*>("link.settings")->text(), "Turn On in Settings\u2026");
    EXPECT_EQ(text(&off, "fact.Last sync"), "\u2014");
    EXPECT_EQ(off.findChild<QWidget*>("activity"), nullptr);

    manager->isEnabled.set(true);
    manager->isPaused.set(true);
    SyncStatusPopover paused(*manager, log.feed(), 0, services());
    EXPECT_EQ(paused.findChild<QPushButton*>("button.pauseResume")->text(), "Resume Uploads");
    EXPECT_FALSE(paused.findChild<QPushButton*>("button.checkNow")->isEnabled());
    paused.findChild<QPushButton*>("link.settings")->click();
    EXPECT_EQ(settingsOpened, 1);
}

// Pictures of the views for a look by eye: run with --gtest_also_run_disabled_tests and
// VANTREL_SCREENSHOTS set to a directory.
TEST_F(SyncStatusViewsTest, DISABLED_Screenshots) {
    const char* dir = std::getenv("VANTREL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    const QString out = QString::fromUtf8(dir) + "/";
    manager->isEnabled.set(true);
    manager->excludedFolders.set({"/home/me/Private"});
    manager->lastSyncDate.set(clock.clock().now() - std::chrono::minutes(5));
    manager->status.set(Status::uploading(320));
    log.fill(7, clock.clock().now());
    log.unseen.set(2);
    SyncStatusToolbarItem wide(false, *manager, log.feed(), services());
    SyncStatusToolbarItem compact(true, *manager, log.feed(), services());
    // The item ignores the status it was created with, so the queue is raised to 500 and lowered
    // to 320 again. That leaves a peak of 500, and the popover below can show 180 sent.
    manager->status.set(Status::uploading(500));
    manager->status.set(Status::uploading(320));
    wide.show();
    compact.show();
    wide.adjustSize();
    compact.adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(wide.grab().save(out + "sync-item-wide.png"));
    EXPECT_TRUE(compact.grab().save(out + "sync-item-compact.png"));

    SyncStatusPopover popover(*manager, log.feed(), wide.queuePeak(), services());
    popover.show();
    // The popover must exist before this call, because it is what stores the callback.
    pendingAccount(1);
    manager->lastError.set("The server refused the record (quota exceeded).");
    // Clears widgets replaced by the account answer or the error text before the popover is sized,
    // so they take no part in the picture.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    popover.adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(popover.grab().save(out + "sync-popover.png"));
    popover.close();
    manager->status.set(Status::idle());
    QApplication::processEvents();
    EXPECT_TRUE(wide.grab().save(out + "sync-item-idle.png"));
}

}  // namespace
}  // namespace vt::test
