// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

namespace vt::platform {

// A short relative wording of `date` seen from `now`: "now" within a second, then
// "5 sec ago", "5 min ago", "2 hr ago", "1 day ago", "3 days ago", "2 wk ago", "4 mo ago",
// "1 yr ago"; dates after `now` read "in 5 min". Counts are whole units, rounded down, in
// the C locale.
std::string shortRelativeTime(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

}  // namespace vt::platform
