// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Sections/DisclosureTween.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(DisclosureTween, TurnsWithAnEaseOutOver120Milliseconds) {
    DisclosureTween tween;
    EXPECT_EQ(tween.angle(), 90);
    EXPECT_TRUE(tween.setExpanded(false, true, 10.0));
    // Times are in seconds. Halfway, the ease-out has covered 1 − 0.5² = 0.75 of the 90 degrees,
    // which leaves 22.5.
    EXPECT_TRUE(tween.advance(10.06));
    EXPECT_NEAR(tween.angle(), 22.5, 1e-9);  // half the time, three quarters of the way
    // The turn ended at 10.12, so advance reports that nothing is left to do and the angle is
    // exactly the target.
    EXPECT_FALSE(tween.advance(10.2));
    EXPECT_EQ(tween.angle(), 0);
    EXPECT_FALSE(tween.isRunning());
}

TEST(DisclosureTween, ANewTargetStartsFromTheAngleReachedAndTheSameTargetDoesNotRestart) {
    DisclosureTween tween;
    tween.setExpanded(false, true, 0.0);
    tween.advance(0.06);
    EXPECT_FALSE(tween.setExpanded(false, true, 0.07));  // already heading there
    EXPECT_TRUE(tween.isRunning());

    // The way back gets the full 120 ms, although only 67.5 degrees remain. At 0.12 half of that
    // time is over.
    EXPECT_TRUE(tween.setExpanded(true, true, 0.06));
    EXPECT_DOUBLE_EQ(tween.angle(), 22.5);
    tween.advance(0.12);
    EXPECT_DOUBLE_EQ(tween.angle(), 22.5 + 67.5 * 0.75);
}

TEST(DisclosureTween, WithoutAnimationTheAngleJumpsAndARunningTurnStops) {
    DisclosureTween tween;
    tween.setExpanded(false, true, 0.0);
    // False because there is no turn to animate.
    EXPECT_FALSE(tween.setExpanded(true, false, 0.01));
    EXPECT_FALSE(tween.isRunning());
    EXPECT_EQ(tween.angle(), 90);
    EXPECT_EQ(tween.targetAngle(), 90);
}

}  // namespace
}  // namespace vt
