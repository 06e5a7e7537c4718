// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Scheduler/ThumbnailScheduler.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks that the scheduler's two hold windows, one for interaction and one for a busy editor, can
// be extended but not shortened. A manual clock moves time, and ends() gives a window's end
// relative to the start of the test.
class HoldWindowTest : public testing::Test {
protected:
    double ends(double ThumbnailScheduler::HoldWindows::*window) const {
        return scheduler.holdWindows().*window - start;
    }

    test::ManualClockScope clock;
    ThumbnailScheduler scheduler;
    // Members are initialised in declaration order, so this reads the time after the manual clock
    // is in place.
    const double start = ThumbnailScheduler::holdClockNow();
};

TEST_F(HoldWindowTest, WindowsOnlyMoveLater) {
    EXPECT_EQ(scheduler.holdWindows().interactionUntil, 0);
    EXPECT_EQ(scheduler.holdWindows().editorBusyUntil, 0);

    scheduler.noteInteraction(2);
    clock.advance(0.5);
    scheduler.noteInteraction(0.25);
    // The second note would end at 0.5 + 0.25 = 0.75, earlier than 2, so it changes nothing.
    EXPECT_DOUBLE_EQ(ends(&ThumbnailScheduler::HoldWindows::interactionUntil), 2);

    clock.advance(1);
    scheduler.noteInteraction(3);
    // The time is now 1.5, and 1.5 + 3 = 4.5 lies beyond 2, so the window grows.
    EXPECT_DOUBLE_EQ(ends(&ThumbnailScheduler::HoldWindows::interactionUntil), 4.5);
    EXPECT_EQ(scheduler.holdWindows().editorBusyUntil, 0);  // the windows are independent

    scheduler.noteEditorBusy(4);
    clock.advance(1);
    scheduler.noteEditorBusy(4);
    EXPECT_DOUBLE_EQ(ends(&ThumbnailScheduler::HoldWindows::editorBusyUntil), 1.5 + 1 + 4);
    EXPECT_DOUBLE_EQ(ends(&ThumbnailScheduler::HoldWindows::interactionUntil), 4.5);

    // A change of the wall clock moves no window.
    clock.clock().setNow(clock.clock().now() - std::chrono::hours(1));
    scheduler.noteInteraction(1);
    // At 2.5 the new note would end at 3.5, still short of 4.5.
    EXPECT_DOUBLE_EQ(ends(&ThumbnailScheduler::HoldWindows::interactionUntil), 4.5);

    EXPECT_EQ(&ThumbnailScheduler::shared(), &ThumbnailScheduler::shared());
}

}  // namespace
}  // namespace vt
