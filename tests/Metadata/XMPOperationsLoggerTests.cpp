// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vt {
namespace {

using platform::MainQueue;

TEST(XMPOperationsLogger, EntriesArriveOnTheMainQueueWithIdAndTimestampOfTheCall) {
    test::ManualClockScope clock;
    XMPOperationsLogger logger;
    int publications = 0;
    // Counts calls from here on; the two expected at the end mean one publication per entry, not
    // one per drain.
    const auto subscription = logger.operations().subscribe([&](const auto&) { ++publications; });

    const Date loggedAt = clock.clock().now();
    // Logs from another thread; the join makes sure that this entry is queued before the next one,
    // which fixes the order checked below.
    std::thread writer([&] { logger.log("SET_RATING", "a.jpg", "Rating: 3 stars"); });
    writer.join();
    logger.log("SET_LABEL", "b.jpg", "");
    // Time moves on between the calls and their delivery, so a timestamp taken on delivery would
    // be five seconds late.
    clock.clock().advance(std::chrono::seconds(5));
    EXPECT_TRUE(logger.operations().get().empty());  // not before the main queue runs

    MainQueue::drain();
    const auto& entries = logger.operations().get();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].operation, "SET_RATING");
    EXPECT_EQ(entries[0].fileName, "a.jpg");
    EXPECT_EQ(entries[0].details, "Rating: 3 stars");
    EXPECT_EQ(entries[0].timestamp, loggedAt);
    EXPECT_EQ(entries[1].details, "");
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_EQ(publications, 2);
}

TEST(XMPOperationsLogger, KeepsTheNewest500) {
    XMPOperationsLogger logger;
    // 501 entries are one too many: entry 1 is dropped from the front, leaving 2 to 501.
    for (int i = 1; i <= 501; ++i) logger.log("SET_RATING", std::to_string(i), "");
    MainQueue::drain();
    const auto& entries = logger.operations().get();
    ASSERT_EQ(entries.size(), XMPOperationsLogger::maxOperations);
    EXPECT_EQ(entries.front().fileName, "2");
    EXPECT_EQ(entries.back().fileName, "501");
}

TEST(XMPOperationsLogger, ClearEmptiesOnlyWhatWasQueuedBeforeIt) {
    XMPOperationsLogger logger;
    logger.log("SET_RATING", "old.jpg", "");
    // The clearing is queued like an entry, so it runs between the two: old.jpg goes, new.jpg
    // arrives afterwards and stays.
    logger.clear();
    logger.log("SET_LABEL", "new.jpg", "Label: Red");
    MainQueue::drain();
    ASSERT_EQ(logger.operations().get().size(), 1u);
    EXPECT_EQ(logger.operations().get()[0].fileName, "new.jpg");
}

TEST(XMPOperationsLogger, QueuedEntriesOfAGoneLoggerAreDropped) {
    {
        // The inner scope destroys the logger while its entry still waits in the queue; the drain
        // then has to skip it rather than touch the dead object.
        XMPOperationsLogger logger;
        logger.log("SET_RATING", "a.jpg", "");
    }
    EXPECT_NO_FATAL_FAILURE(MainQueue::drain());
}

}  // namespace
}  // namespace vt
