// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LayoutChecks.h"
#include "support/UITestApplication.h"

#include "Sync/UI/Settings/SyncEnableConfirmation.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Tests the confirmation sheet for turning sync on by holding back the answers it waits for.
// SheetProbe builds the sheet's inputs and stores the completion callbacks that the sheet hands to
// the two measuring hooks, so a test decides when a result arrives and what it says. The hooks
// capture the probe's address, so the probe is declared before the sheet and must stay in place
// while the sheet can call them. Confirmation is counted, which tells Cancel (0) from Turn On (1).
struct SheetProbe {
    std::function<void(std::int64_t)> measured;
    std::function<void(std::optional<StorageEstimate>)> estimated;
    int confirmed = 0;

    SyncEnableConfirmation::Inputs inputs(std::optional<sync_texts::OpenFolderScope> scope, std::optional<int> account) {
        SyncEnableConfirmation::Inputs in;
        in.scope = std::move(scope);
        in.account = account;
        in.measureSidecars = [this](std::vector<std::filesystem::path>, std::function<void(std::int64_t)> done) {
            measured = std::move(done);
        };
        in.previousEstimate = [this](std::function<void(std::optional<StorageEstimate>)> done) {
            estimated = std::move(done);
        };
        in.onConfirm = [this] { ++confirmed; };
        return in;
    }
};

TEST(SyncEnableConfirmation, RowsGainSidecarBytesAndTheEarlierDatabase) {
    test::uiTestApplication();
    SheetProbe probe;
    SyncEnableConfirmation sheet(probe.inputs(sync_texts::OpenFolderScope{"Rome", false, 120, 80, std::nullopt}, 1));
    EXPECT_EQ(sheet.findChild<QLabel*>("warning.account"), nullptr);
    QStringList rows = sheet.rowTexts();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].endsWith("80 with an XMP sidecar."));
    EXPECT_TRUE(rows[3].startsWith("This uses the cloud store set in cloud.json: local store in ")) << rows[3].toStdString();

    ASSERT_TRUE(probe.measured);
    // Calling the stored callback ends the measurement: 1'200'000 bytes extends the text of the
    // first row and reads as 1.2 MB, in decimal units.
    probe.measured(1'200'000);
    EXPECT_TRUE(sheet.rowTexts()[0].endsWith("80 with an XMP sidecar (1.2 MB of sidecar text)."));
    // An estimate of zero folders and zero photos adds no row. The next one has zero folders but 3
    // photos and does add one, at index 4, ahead of the row that was last.
    probe.estimated(StorageEstimate{0, 0});
    EXPECT_EQ(sheet.rowTexts().size(), 5);
    probe.estimated(StorageEstimate{0, 3});
    rows = sheet.rowTexts();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_TRUE(rows[4].contains("(0 folders, 3 photos)"));

    // Each wrapped row has the height its lines need: none overlaps or is clipped.
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(test::layoutProblems(&sheet), std::vector<std::string>{});
    for (QLabel* row : sheet.findChildren<QLabel*>("bullet.text"))
        EXPECT_GE(row->height(), row->heightForWidth(row->width())) << row->text().toStdString();
    test::saveScreenshot(&sheet, "sync-turn-on-sheet");

    sheet.findChild<QPushButton*>("button.cancel")->click();
    EXPECT_EQ(probe.confirmed, 0);
}

TEST(SyncEnableConfirmation, NoFolderNoMeasurementAndAWarningWithoutAnAccount) {
    test::uiTestApplication();
    SheetProbe probe;
    SyncEnableConfirmation sheet(probe.inputs(std::nullopt, std::nullopt));
    // Without a folder scope the sheet has nothing to measure, so the hook is not called and the
    // stored callback is still empty.
    EXPECT_FALSE(probe.measured);
    EXPECT_NE(sheet.findChild<QLabel*>("warning.account"), nullptr);
    EXPECT_TRUE(sheet.rowTexts()[3].endsWith(": checking\u2026."));
    // A missing account brings a warning but does not block the button.
    sheet.findChild<QPushButton*>("button.turnOn")->click();
    EXPECT_EQ(probe.confirmed, 1);
}

TEST(SyncEnableConfirmation, DISABLED_Screenshot) {
    test::uiTestApplication();
    const char* dir = std::getenv("VANTREL_SCREENSHOTS");
    ASSERT_NE(dir, nullptr);
    SheetProbe probe;
    SyncEnableConfirmation sheet(probe.inputs(sync_texts::OpenFolderScope{"Rome", false, 120, 80, std::nullopt}, 3));
    probe.measured(1'200'000);
    probe.estimated(StorageEstimate{2, 340});
    sheet.show();
    // processEvents does not deliver deferred deletes by itself, so widgets released with
    // deleteLater are cleared here before the picture is taken.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_TRUE(sheet.grab().save(QString::fromUtf8(dir) + "/sync-turn-on-sheet.png"));
}

}  // namespace
}  // namespace vt
