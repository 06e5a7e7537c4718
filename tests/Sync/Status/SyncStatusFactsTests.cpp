// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncActivityFeed.h"
#include "Sync/Status/SyncStatusFacts.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace std::chrono;

// Reduces the rows to label and value so that one comparison checks their texts, their order and
// that no extra row is present. The warning flag is lost here and is tested separately.
std::vector<std::pair<std::string, std::string>> labelled(const SyncStatusFacts& facts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : facts.rows) out.emplace_back(row.label, row.value);
    return out;
}

TEST(SyncStatusFacts, RowsAndButtonsFollowEnabledAndPaused) {
    // Default inputs mean sync is off and no account answer has arrived yet, hence the checking
    // text and the dash in place of a date.
    SyncStatusFacts::Inputs off;
    const auto offFacts = SyncStatusFacts::make(off);
    EXPECT_EQ(labelled(offFacts), (std::vector<std::pair<std::string, std::string>>{
                                      {"Account", "Checking\u2026"}, {"Last sync", "\u2014"}}));
    EXPECT_FALSE(offFacts.showsSyncButtons);
    EXPECT_EQ(offFacts.settingsLinkTitle, "Turn On in Settings\u2026");

    SyncStatusFacts::Inputs on;
    on.isEnabled = true;
    on.isPaused = true;
    on.account = 1;
    on.store = "Local store in ~/cloud";
    // An error that is set but empty still gets its row, and the row is marked as a warning. What
    // matters is that an error is there, not that it has text.
    on.lastError = "";
    on.excludedFolderCount = 1;
    const auto onFacts = SyncStatusFacts::make(on);
    EXPECT_EQ(labelled(onFacts),
              (std::vector<std::pair<std::string, std::string>>{{"Account", "Local store in ~/cloud"},
                                                                {"Last sync", "Not yet in this session"},
                                                                {"Last error", ""},
                                                                {"Excluded", "1 folder"}}));
    EXPECT_TRUE(onFacts.rows[2].isWarning);
    EXPECT_TRUE(onFacts.showsSyncButtons);
    EXPECT_EQ(onFacts.pauseResumeTitle, "Resume Uploads");
    // Pausing disables the check button without hiding it; the group of sync buttons depends on
    // sync being enabled.
    EXPECT_FALSE(onFacts.checkNowEnabled);
    EXPECT_EQ(onFacts.settingsLinkTitle, "Sync Settings\u2026");

    // The same inputs are reused, so the account and the empty error carry over. The error row
    // therefore still stands before the excluded folders, which is why they are read at index 3.
    on.isPaused = false;
    on.excludedFolderCount = 2;
    // The current time is an input, so the age is the same on every run: five minutes before a
    // fixed instant reads as 5 min ago.
    on.now = system_clock::time_point(hours(500'000));
    on.lastSyncDate = on.now - minutes(5);
    const auto running = SyncStatusFacts::make(on);
    EXPECT_EQ(running.pauseResumeTitle, "Pause Uploads");
    EXPECT_TRUE(running.checkNowEnabled);
    EXPECT_EQ(running.rows[1].value, "5 min ago");
    EXPECT_EQ(running.rows[3].value, "2 folders");
}

TEST(SyncStatusFacts, AccountTexts) {
    const std::string store = "PostgreSQL server, as user ada";
    EXPECT_EQ(SyncStatusFacts::accountText(0, store), "Could not be determined");
    // An available account says where its records are: this build has no sign-in to claim.
    EXPECT_EQ(SyncStatusFacts::accountText(1, store), store);
    // With no store description to show, the available account falls back to a plain word instead
    // of an empty value.
    EXPECT_EQ(SyncStatusFacts::accountText(1, ""), "Available");
    EXPECT_EQ(SyncStatusFacts::accountText(2, store), "Restricted (parental controls or a device profile)");
    EXPECT_EQ(SyncStatusFacts::accountText(3, store), "Not signed in \u2014 check the user in cloud.json");
    EXPECT_EQ(SyncStatusFacts::accountText(4, store), "Temporarily unavailable \u2014 the cloud store cannot be reached");
    // A code outside the 0 to 4 covered above still gets a text, so an unexpected account value
    // cannot leave the row blank.
    EXPECT_EQ(SyncStatusFacts::accountText(9, store), "Unknown");
}

TEST(SyncActivitySummary, ShowsTheFourNewestAndCountsTheRest) {
    // Each event's id is its position in the list, which lets the test tell which events were
    // kept.
    auto events = [](std::size_t n) {
        std::vector<SyncActivityFeed::Event> list(n);
        for (std::size_t i = 0; i < n; ++i) list[i].id = std::to_string(i);
        return list;
    };
    EXPECT_TRUE(SyncActivitySummary::make(events(0)).shown.empty());
    const auto four = SyncActivitySummary::make(events(4));
    EXPECT_EQ(four.shown.size(), 4u);
    // Four events fit exactly, so there is no remainder to mention; the fifth is the first to
    // produce the text.
    EXPECT_EQ(four.moreText, "");
    EXPECT_EQ(SyncActivitySummary::make(events(5)).moreText, "and 1 more in this session");
    const auto forty = SyncActivitySummary::make(events(40));
    EXPECT_EQ(forty.shown.size(), 4u);
    // The first event shown is the first one passed in, so the list is expected to arrive with the
    // newest event in front.
    EXPECT_EQ(forty.shown.front().id, "0");
    // 40 events less the 4 shown leave 36.
    EXPECT_EQ(forty.moreText, "and 36 more in this session");
}

TEST(SyncActivityFeed, MissingHooksReadAsAnEmptyLog) {
    const SyncActivityFeed feed;
    EXPECT_TRUE(feed.eventList().empty());
    EXPECT_EQ(feed.unseenCount(), 0);
    // There is no result to check: the call only has to return when no hook is connected.
    feed.setSeen();
}

}  // namespace
}  // namespace vt
