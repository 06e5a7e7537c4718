// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/RelativeTimeText.h"

#include <gtest/gtest.h>

using namespace std::chrono;

// Checks the short wording of relative times against a fixed now, so no case depends on the clock.
// Each offset is subtracted from now, a negative one landing in the future, and units round down:
// 119 minutes gives 1 hr.
TEST(RelativeTimeText, WordsPastAndFutureInTheLargestWholeUnit) {
    const system_clock::time_point now{seconds(1'800'000'000)};
    struct Case {
        seconds ago;
        const char* text;
    } cases[] = {
        {seconds(0), "now"},          {seconds(5), "5 sec ago"},       {seconds(59), "59 sec ago"},
        {minutes(5), "5 min ago"},    {minutes(119), "1 hr ago"},      {hours(24), "1 day ago"},
        {hours(72), "3 days ago"},    {days(14), "2 wk ago"},          {days(120), "4 mo ago"},
        {days(400), "1 yr ago"},      {-minutes(5), "in 5 min"},       {-hours(2), "in 2 hr"},
    };
    for (const Case& c : cases) EXPECT_EQ(vt::platform::shortRelativeTime(now - c.ago, now), c.text) << c.text;
}
