// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncQueuePeak.h"
#include "Sync/Status/SyncStatusPresentation.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Status = LibrarySyncStatus;

TEST(SyncStatusPresentation, EachStatusHasItsSymbolTintTitleAndSpinner) {
    struct Case {
        Status status;
        const char* symbol;
        SyncTint tint;
        const char* title;
        const char* detail;
        bool busy;
        SyncTint titleTint;
    } cases[] = {
        {Status::scanning("Rome"), "icloud", SyncTint::secondary, "Scanning Rome",
         "Comparing \u201cRome\u201d with the local library database.", true, SyncTint::primary},
        {Status::uploading(1), "icloud.and.arrow.up", SyncTint::accent, "1 left", "1 photos to upload.", true,
         SyncTint::primary},
        {Status::uploading(199), "icloud.and.arrow.up", SyncTint::accent, "199 left", "199 photos to upload.", true,
         SyncTint::primary},
        {Status::uploading(200), "icloud.and.arrow.up", SyncTint::accent, "200 left",
         "200 photos to upload. Large batches take a while \u2014 keep working; uploads run in the background and "
         "pick up where they left off after a restart.",
         true, SyncTint::primary},
        {Status::error(""), "exclamationmark.icloud", SyncTint::orange, "Sync error", "", false, SyncTint::primary},
        {Status::disabled(), "icloud.slash", SyncTint::secondary, "Sync off",
         "Cloud Sync is off. Browsed folders stay on this computer; turn it on in Settings.", false, SyncTint::secondary},
        {Status::paused(), "pause.circle", SyncTint::secondary, "Paused",
         "Uploads are paused. Folders are still scanned into the local database, nothing goes on the network.", false,
         SyncTint::primary},
        {Status::idle(), "checkmark.icloud", SyncTint::green, "Synced", "Nothing left to upload.", false,
         SyncTint::secondary},
    };
    // The table holds both sides of the batch limit: 199 pending photos get the short detail and
    // 200 the longer one. Only scanning and uploading count as busy. Symbol and title are tinted
    // separately: a synced library has a green symbol but a secondary title.
    for (const Case& c : cases) {
        const SyncStatusPresentation p(c.status);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(p.symbol, c.symbol);
        EXPECT_EQ(p.tint, c.tint);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.detail, c.detail);
        EXPECT_EQ(p.isBusy, c.busy);
        EXPECT_EQ(SyncStatusPresentation::titleTint(c.status), c.titleTint);
    }
    // The tooltip puts the prefix before the detail, so an error without text leaves just the
    // prefix and its trailing space.
    EXPECT_EQ(SyncStatusPresentation(Status::error("")).tooltip(), "Cloud Sync: ");
}

TEST(SyncQueuePeak, SurvivesScanningAndClearsWhenUploadsStop) {
    // The peak is the largest upload count since the queue last stopped. 500 stays when the count
    // falls to 320, scanning leaves it alone, 300 does not lower it, and idle sets it back to 0.
    SyncQueuePeak peak;
    std::vector<std::int64_t> seen;
    for (const Status& s : {Status::uploading(500), Status::uploading(320), Status::scanning("Any"),
                            Status::uploading(300), Status::idle()}) {
        peak.observe(s);
        seen.push_back(peak.value());
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{500, 500, 500, 500, 0}));

    // Idle is not the only status that ends a run. Each of these must clear the peak too, or the
    // next run would be measured against an old maximum.
    for (const Status& stop : {Status::error("x"), Status::disabled(), Status::paused()}) {
        // The peak has to rise to 9 first; otherwise it would still be 0 from the previous step
        // and the check would prove nothing.
        peak.observe(Status::uploading(9));
        peak.observe(stop);
        EXPECT_EQ(peak.value(), 0);
    }
}

TEST(SyncUploadProgress, CountsSentAgainstTheLargerOfPeakAndPending) {
    struct Case {
        std::int64_t peak, pending, sent, total, barTotal;
        const char* text;
    } cases[] = {
        {120, 50, 70, 120, 120, "70 of 120 sent since the queue last emptied"},
        {120, 130, 0, 130, 130, "0 of 130 sent since the queue last emptied"},
        {0, 0, 0, 0, 1, "0 of 0 sent since the queue last emptied"},
        {0, 40, 0, 40, 40, "0 of 40 sent since the queue last emptied"},
    };
    // The total is the larger of peak and pending, and sent is the total less pending. A peak of
    // 120 with 50 pending gives 70 of 120. With 130 pending the total becomes 130 and sent is 0,
    // where subtracting from the peak would give -10.
    for (const Case& c : cases) {
        const auto p = SyncUploadProgress::make(c.peak, c.pending);
        EXPECT_EQ(p.sent, c.sent);
        EXPECT_EQ(p.total, c.total);
        // The bar's total is at least 1, so an empty queue still gives the bar a range above zero,
        // while the text keeps the real 0 of 0.
        EXPECT_EQ(p.barTotal, c.barTotal);
        EXPECT_EQ(p.text(), c.text);
    }
}

}  // namespace
}  // namespace vt
