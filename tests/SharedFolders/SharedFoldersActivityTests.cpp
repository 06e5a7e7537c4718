// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"

#include <gtest/gtest.h>

#include <thread>

namespace vt::test {
namespace {

using Activity = SharedFolderActivity;

// Checks the log of shared folder activity: its size limit and unseen counter, the wording of each
// kind of event, and posting from another thread. The first two tests use objects of their own,
// while the last goes through the process-wide log and so compares against its earlier count. With
// 45 events added and 40 kept, newest first, the list runs from IMG_45 down to IMG_6, yet the
// unseen count still says 45.
TEST(SharedFoldersActivity, TheNewestFortyStayAndUnseenCountsEveryEvent) {
    Activity activity;
    int published = 0;
    auto subscription = activity.events.subscribe([&](const std::vector<Activity::Event>&) { ++published; });
    for (int i = 1; i <= 45; ++i)
        activity.add(Activity::Event::make(Activity::Kind::applied, "IMG_" + std::to_string(i) + ".CR3", "Giulia", "Trip"));
    ASSERT_EQ(activity.events.get().size(), Activity::maxEvents);
    EXPECT_EQ(activity.events.get().front().fileName, "IMG_45.CR3");
    EXPECT_EQ(activity.events.get().back().fileName, "IMG_6.CR3");
    EXPECT_EQ(activity.unseen.get(), 45);
    EXPECT_EQ(published, 45);
    // Clearing the counter leaves the events alone, and the next event counts from zero again.
    activity.unseen.set(0);
    activity.add(Activity::Event::make(Activity::Kind::refused, "x.CR3", std::nullopt, "Trip"));
    EXPECT_EQ(activity.unseen.get(), 1);
}

// A missing person reads as "Someone", and the history flag selects the second half of the detail.
// Refused events ignore both, which is why their two rows expect the same text.
TEST(SharedFoldersActivity, EachKindHasItsTitleAndDetail) {
    const struct {
        Activity::Kind kind;
        std::optional<std::string> person;
        bool inHistory;
        std::string title, detail;
    } cases[] = {
        {Activity::Kind::applied, std::nullopt, false, "Someone edited a.CR3", "Applied to your file."},
        {Activity::Kind::applied, "Giulia", true, "Giulia edited a.CR3", "Applied to your file. Your previous develop is in History."},
        {Activity::Kind::setAside, "Giulia", true, "Giulia's edit to a.CR3 was set aside",
         "The more recent develop won. To adopt this one: right-click ▸ History."},
        {Activity::Kind::setAside, std::nullopt, false, "Someone's edit to a.CR3 was set aside",
         "The more recent develop won; the losing document is kept beside the photo."},
        {Activity::Kind::superseded, "Giulia", true, "Your edit to a.CR3 was superseded",
         "Giulia wrote after you. Your develop is in History."},
        {Activity::Kind::superseded, std::nullopt, false, "Your edit to a.CR3 was superseded",
         "Someone wrote after you; your document is kept beside the photo."},
        {Activity::Kind::refused, "Giulia", true, "a.CR3: edit not sent", "That shared folder is read-only."},
        {Activity::Kind::refused, std::nullopt, false, "a.CR3: edit not sent", "That shared folder is read-only."},
    };
    for (const auto& c : cases) {
        const auto event = Activity::Event::make(c.kind, "a.CR3", c.person, "Trip", std::nullopt, c.inHistory);
        EXPECT_EQ(event.title(), c.title);
        EXPECT_EQ(event.detail(), c.detail);
    }
}

TEST(SharedFoldersActivity, PostingFromAnotherThreadReachesTheSharedLogOnTheMainQueue) {
    // Other tests in the process may have added to the shared log, so only the difference counts.
    const int before = Activity::shared().unseen.get();
    std::thread poster([] { Activity::post(Activity::Event::make(Activity::Kind::superseded, "b.CR3", std::nullopt, "Trip")); });
    poster.join();
    // The poster has finished, yet the count has not moved: posting only queues the event, and the
    // log changes when the main queue is drained.
    EXPECT_EQ(Activity::shared().unseen.get(), before);
    platform::MainQueue::drain();
    EXPECT_EQ(Activity::shared().unseen.get(), before + 1);
    EXPECT_EQ(Activity::shared().events.get().front().fileName, "b.CR3");
}

}  // namespace
}  // namespace vt::test
