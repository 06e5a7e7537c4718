// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortWarmer.h"
#include "BrowserTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

using namespace vt;
using Paths = std::vector<std::filesystem::path>;

namespace {

// Checks the background job that reads facts for images not yet cached and then asks, through a
// callback, for the grid to be sorted again. Fake facts record which paths were read, and draining
// the main queue lets the callbacks run before they are counted. Where a test must act while a job
// is under way, a gate holds the job inside its first read until the test lets it go.
Paths numbered(int count) {
    Paths urls;
    for (int i = 0; i < count; ++i) urls.push_back("/p/IMG_" + std::to_string(i) + ".jpg");
    return urls;
}

// Holds the warm job inside its first read until released.
struct ReadGate {
    std::promise<void> entered;
    std::promise<void> release;
    // Must be declared after the promise it takes its future from, since members are initialized
    // in declaration order.
    std::shared_future<void> released = release.get_future().share();
    bool armed = true;

    void install(test::FakeImageFacts& facts) {
        // The hook keeps a pointer to this gate, so the gate has to stay alive and in place while
        // reads can still happen.
        facts.setOnRead([this](const std::filesystem::path&) {
            if (!armed) return;
            // Cleared before signalling, so later reads pass straight through; setting the promise
            // a second time would throw.
            armed = false;
            entered.set_value();
            released.wait();
        });
    }
};

}  // namespace

TEST(GridSortWarmer, ReadsWhatIsNotCachedThenAsksOnceForAResort) {
    test::ImageFactsScope facts;
    facts->cache("/p/b.jpg", {});
    facts->putOnDisk("/p/a.jpg", {test::at(1), {}, {}, 10});
    auto warmer = GridSortWarmer::make();
    int updates = 0;
    warmer->warm({"/p/a.jpg", "/p/b.jpg", "/p/unreadable.jpg"}, [&] { ++updates; });
    platform::MainQueue::drain();
    EXPECT_EQ(facts->reads(), (Paths{"/p/a.jpg", "/p/unreadable.jpg"}));  // a failed read still counts
    EXPECT_TRUE(facts->cachedMetadata("/p/a.jpg"));
    EXPECT_EQ(updates, 1);

    warmer->warm({"/p/a.jpg", "/p/b.jpg"}, [&] { ++updates; });  // all cached: no read, no notice
    platform::MainQueue::drain();
    EXPECT_EQ(updates, 1);
}

TEST(GridSortWarmer, ANewerRequestStopsTheJobInFlightWithoutANotice) {
    // A request with nothing to read must stop the old job just as one with work does, so both
    // kinds are tried.
    for (bool emptyRequest : {false, true}) {
        test::ImageFactsScope facts;
        ReadGate gate;
        gate.install(*facts);
        auto warmer = GridSortWarmer::make();
        int firstUpdates = 0, secondUpdates = 0;
        warmer->warm({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"}, [&] { ++firstUpdates; });
        gate.entered.get_future().wait();  // the job is reading its first image
        if (emptyRequest)
            warmer->warm({}, [&] { ++secondUpdates; });
        else
            warmer->warm({"/p/9.jpg"}, [&] { ++secondUpdates; });
        // The held read has to be let go before the drain, because the first job cannot come to
        // its end while it waits.
        gate.release.set_value();
        platform::MainQueue::drain();

        // Image 1 was already being read and is finished; 2 and 3 are never started.
        const Paths expected = emptyRequest ? Paths{"/p/1.jpg"} : Paths{"/p/1.jpg", "/p/9.jpg"};
        EXPECT_EQ(facts->reads(), expected);
        EXPECT_EQ(firstUpdates, 0);
        EXPECT_EQ(secondUpdates, emptyRequest ? 0 : 1);
    }
}

TEST(GridSortWarmer, NoticesComeEvery64ReadsOnlyAfterASecondHasPassed) {
    // The clock moves only when the test advances it, so the speed of the machine cannot add
    // notices.
    test::ManualClockScope clock;
    test::ImageFactsScope facts;
    auto warmer = GridSortWarmer::make();
    const Paths urls = numbered(200);
    // Time passes only during the first few reads: the 64th read may ask, the 128th and
    // 192nd may not (no second since the last notice); the end always asks.
    int readCount = 0;
    facts->setOnRead([&](const std::filesystem::path&) {
        // Two seconds pass at the 10th read, more than the one second needed by the time the 64th
        // comes round.
        if (++readCount == 10) clock.clock().advance(platform::Duration(2.0));
    });
    int updates = 0;
    warmer->warm(urls, [&] { ++updates; });
    platform::MainQueue::drain();
    EXPECT_EQ(facts->reads().size(), urls.size());
    // One notice from the 64th read and one from the end, after read 200.
    EXPECT_EQ(updates, 2);
}

TEST(GridSortWarmer, CancelStopsTheJobAtItsNextImage) {
    test::ImageFactsScope facts;
    ReadGate gate;
    gate.install(*facts);
    auto warmer = GridSortWarmer::make();
    int updates = 0;
    warmer->warm(numbered(5), [&] { ++updates; });
    gate.entered.get_future().wait();
    warmer->cancel();
    gate.release.set_value();
    platform::MainQueue::drain();
    // The read in progress is not broken off: it completes, and the other four images are left
    // unread.
    EXPECT_EQ(facts->reads().size(), 1u);
    EXPECT_EQ(updates, 0);
}
