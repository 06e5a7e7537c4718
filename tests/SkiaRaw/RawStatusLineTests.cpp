// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawStatusLine.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// Tests of the status text: setting it, showing it for a short time and guarding it during a save.
// A manual clock drives the timers, and each new status raises a token, so an older timer finds a
// newer token and leaves the text alone. The line is held by pointer so that a test can destroy it
// while a timer is pending.
struct StatusFixture : ::testing::Test {
    test::ManualClockScope clock;
    int renders = 0;
    std::unique_ptr<RawStatusLine> line = std::make_unique<RawStatusLine>([this] { ++renders; });
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }
};

TEST_F(StatusFixture, SetStatusBumpsTheTokenAndRenders) {
    EXPECT_EQ(line->status(), "Opening…");
    EXPECT_EQ(line->token(), 0u);
    line->setStatus("Decoding…");
    EXPECT_EQ(line->status(), "Decoding…");
    EXPECT_EQ(line->token(), 1u);
    EXPECT_EQ(renders, 1);
}

TEST_F(StatusFixture, TransientStatusClearsAfterItsTime) {
    line->showTransientStatus("Copied");
    // Still shown at 1.3 s and gone at 1.5 s. The second render comes from the clearing.
    clock.advance(1.3);
    EXPECT_EQ(line->status(), "Copied");
    clock.advance(0.2);
    EXPECT_EQ(line->status(), "");
    EXPECT_EQ(renders, 2);
}

TEST_F(StatusFixture, ALaterStatusKeepsTheEarlierTimerFromClearing) {
    line->showTransientStatus("first");
    clock.advance(1.0);
    line->showTransientStatus("second");
    clock.advance(0.5);  // the first timer fires and finds a newer token
    EXPECT_EQ(line->status(), "second");
    clock.advance(0.95);  // 1.45 s after the second
    EXPECT_EQ(line->status(), "");

    line->showTransientStatus("third");
    // A plain status outdates the pending timer just as a transient one does.
    line->setStatus("Decoding…");
    clock.advance(2);
    EXPECT_EQ(line->status(), "Decoding…");
}

TEST_F(StatusFixture, SavingKeepsItsOwnText) {
    line->setStatus("Saving…");
    line->setSaving(true);
    // During a save the transient text is dropped, and no timer clears "Saving…" later.
    line->showTransientStatus("Copied");
    EXPECT_EQ(line->status(), "Saving…");
    clock.advance(2);
    EXPECT_EQ(line->status(), "Saving…");
}

TEST_F(StatusFixture, ATimerAfterTheViewIsGoneDoesNothing) {
    line->showTransientStatus("bye");
    line.reset();
    clock.advance(2);
    SUCCEED();
}

}  // namespace
}  // namespace vt
