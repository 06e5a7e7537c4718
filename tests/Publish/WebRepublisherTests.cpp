// SPDX-License-Identifier: GPL-3.0-or-later
// The debounce and the one-at-a-time queue of the web republisher, on a manual clock.
#include "Platform/Dispatch/MainQueue.h"
#include "Publish/Republish/WebRepublisher.h"
#include "Publish/WebPublishActivity.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

using URL = std::filesystem::path;

using test::anyLineContains;

class WebRepublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebRepublisher::Services services;
        services.store = &store;
        services.activity = &activity;
        // With no asset ID for any photo, the source paths are what ties a photo to the gallery
        // below.
        services.assetID = [](const URL&) { return std::optional<std::string>(); };
        services.beep = [this] { ++beeps; };
        services.republishPhoto = [this](const URL& url, WebRepublisher::Progress progress,
                                         WebRepublisher::Completion completion) {
            calls.push_back({url, std::move(progress), std::move(completion), now()});
        };
        republisher = WebRepublisher::make(std::move(services));
        // a, b and c are online in one gallery; d in none.
        PublishedGalleryEntry gallery;
        gallery.id = "G";
        gallery.kind = PublishedGalleryKind::publicWeb;
        gallery.sourcePaths = std::vector<std::string>{a.string(), b.string(), c.string()};
        gallery.photoRecordNames = {"ra", "rb", "rc"};
        store.upsert(gallery);
    }
    // Blocks still queued run while the members they may refer to exist.
    void TearDown() override { platform::MainQueue::drain(); }

    // Seconds on the manual clock, from a count of nanoseconds.
    double now() { return clockScope.clock().uptime().time_since_epoch().count() / 1e9; }
    void note(const URL& url) {
        republisher->noteDevelopChanged(url);
        // Work the republisher hands to the main queue is done before the test goes on.
        platform::MainQueue::drain();
    }
    std::vector<URL> calledURLs() const {
        std::vector<URL> urls;
        for (const auto& call : calls) urls.push_back(call.url);
        return urls;
    }

    struct Call {
        URL url;
        WebRepublisher::Progress progress;
        WebRepublisher::Completion completion;
        // When the run was started, in the seconds of now().
        double at;
    };

    // Declared first, so the manual clock is in place before the other members are built and goes
    // after them.
    test::ManualClockScope clockScope;
    PublishedGalleryStore store{std::nullopt};
    WebPublishActivity activity;
    // Comes after store and activity, whose addresses it was given, and is therefore destroyed
    // before them.
    std::shared_ptr<WebRepublisher> republisher;
    std::vector<Call> calls;
    int beeps = 0;
    const URL a = "/photos/a.jpg", b = "/photos/b.jpg", c = "/photos/c.jpg", d = "/photos/d.jpg";
};

TEST_F(WebRepublisherTest, ThreeChangesTwoSecondsApartGiveOneRepublishFiveSecondsAfterTheLast) {
    const double start = now();
    // The capture includes the last advance, because the line about sending the photo up is logged
    // when the wait ends.
    std::vector<std::string> log = test::bufferedLogLines([&] {
        note(a);
        clockScope.advance(2);
        note(a);
        clockScope.advance(2);
        note(a);
        // The changes came at 0, 2 and 4 seconds and each restarted the wait. This reaches 8.9,
        // just short of 4 + 5 = 9; the 0.2 below passes it.
        clockScope.advance(4.9);
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(republisher->isWaiting(a));
        clockScope.advance(0.2);
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, a);
    // The clock moves in steps, so the call may be stamped 9.0 or 9.1; the tolerance takes in
    // both.
    EXPECT_NEAR(calls[0].at - start, 9.0, 0.15);
    EXPECT_FALSE(republisher->isWaiting(a));
    EXPECT_TRUE(republisher->isRunning());
    EXPECT_EQ(activity.uploadingPaths.get(), std::set<std::string>{a.string()});
    EXPECT_TRUE(anyLineContains(log, "🔁 republish: a.jpg — develop changed, sending it up again"));

    calls[0].progress(PublishPhase::exporting());
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::exporting());
    // The number handed to a successful completion is how many galleries were updated.
    log = test::bufferedLogLines([&] { calls[0].completion(2); });
    EXPECT_TRUE(anyLineContains(log, "🔁 republish: a.jpg → 2 galleries updated"));
    EXPECT_TRUE(activity.uploadingPaths->empty());
    EXPECT_FALSE(republisher->isRunning());
    EXPECT_EQ(beeps, 0);
}

TEST_F(WebRepublisherTest, APhotoInNoWebGalleryNeverWaits) {
    const auto log = test::bufferedLogLines([&] {
        note(d);
        EXPECT_FALSE(republisher->isWaiting(d));
        // Twice the wait: had a timer been started for d, it would have fired by now.
        clockScope.advance(10);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(republisher->queued().empty());
    EXPECT_FALSE(anyLineContains(log, "republish"));
}

// b and c settle while a runs: they follow in the order they settled; c settling twice while
// it waits in the queue is queued once.
TEST_F(WebRepublisherTest, PhotosSettlingDuringARunFollowInOrder) {
    note(a);
    clockScope.advance(5.1);
    ASSERT_EQ(calls.size(), 1u);
    // The time is 5.1. c is due at 10.1 and b, noted at 6.1, at 11.1; the clock then stands at
    // 11.2, so both have settled, c first.
    note(c);
    clockScope.advance(1);
    note(b);
    clockScope.advance(5.1);
    EXPECT_EQ(republisher->queued(), (std::vector<URL>{c, b}));
    // c settles again at 16.2, with the clock at 16.3. It keeps its place in the queue and gets no
    // second entry.
    note(c);
    clockScope.advance(5.1);
    EXPECT_EQ(republisher->queued(), (std::vector<URL>{c, b}));
    EXPECT_EQ(calls.size(), 1u);

    calls[0].completion(1);
    // Gives the next run the chance to start if it is begun from the main queue.
    platform::MainQueue::drain();
    ASSERT_EQ(calledURLs(), (std::vector<URL>{a, c}));
    // A failed run does not hold up the queue: b still follows, and the one beep belongs to this
    // failure.
    calls[1].completion(PublishError::network());
    platform::MainQueue::drain();
    EXPECT_EQ(calledURLs(), (std::vector<URL>{a, c, b}));
    EXPECT_EQ(beeps, 1);
}

TEST_F(WebRepublisherTest, AChangeDuringItsOwnRunGivesASecondRun) {
    note(a);
    clockScope.advance(5.1);
    ASSERT_EQ(calls.size(), 1u);
    // The running photo is no longer in the queue, so its new change is queued and not merged into
    // the run under way.
    note(a);
    clockScope.advance(5.1);
    EXPECT_EQ(republisher->queued(), std::vector<URL>{a});
    calls[0].completion(1);
    platform::MainQueue::drain();
    EXPECT_EQ(calledURLs(), (std::vector<URL>{a, a}));
}

TEST_F(WebRepublisherTest, APhotoRemovedFromItsGalleryDuringTheWaitIsDroppedSilently) {
    const auto log = test::bufferedLogLines([&] {
        note(a);
        EXPECT_TRUE(republisher->isWaiting(a));
        // The photo was online when its wait began, so whether it still is has to be settled again
        // when the wait is over.
        store.remove("G", PublishedGalleryStore::RemovalReason::forgottenLocally);
        clockScope.advance(6);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(republisher->isWaiting(a));
    EXPECT_TRUE(republisher->queued().empty());
    EXPECT_FALSE(anyLineContains(log, "republish"));
}

TEST_F(WebRepublisherTest, OutcomesAreLoggedAndOnlyAFailureBeeps) {
    note(a);
    clockScope.advance(5.1);
    ASSERT_EQ(calls.size(), 1u);
    // Zero galleries is a success with nothing to update, so it is logged but does not beep.
    auto log = test::bufferedLogLines([&] { calls[0].completion(0); });
    EXPECT_TRUE(anyLineContains(log, "🔁 republish: a.jpg is no longer online, nothing to do"));
    EXPECT_EQ(beeps, 0);

    note(a);
    clockScope.advance(5.1);
    ASSERT_EQ(calls.size(), 2u);
    log = test::bufferedLogLines([&] { calls[1].completion(PublishError::underlying("Disk full.")); });
    EXPECT_TRUE(anyLineContains(log, "⚠️ republish failed for a.jpg: Disk full."));
    EXPECT_EQ(beeps, 1);
    // The publish-queue tab tells the failure, not a finished upload.
    ASSERT_EQ(activity.rows->size(), 1u);
    // The second run began with nothing uploading, so its row replaced the one from the first run,
    // and index 0 is the failed upload.
    EXPECT_EQ(activity.rows->at(0).phase, PublishPhase::failed("Disk full."));
    EXPECT_FALSE(republisher->isRunning());
}

}  // namespace
}  // namespace vt
