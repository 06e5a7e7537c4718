// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/RelativeTimeText.h"

#include <cstdint>

namespace vt::platform {

// Measures the distance in whole seconds, picks the largest unit that fits and words it by
// direction.
std::string shortRelativeTime(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const bool future = date > now;
    // Subtracting the earlier time keeps the count from going negative; the cast truncates, so 0.9
    // seconds becomes 0 and reads "now".
    const std::int64_t seconds = duration_cast<std::chrono::seconds>(future ? date - now : now - date).count();
    if (seconds < 1) return "now";

    struct Unit {
        std::int64_t seconds;
        const char* one;
        const char* many;
    };
    // Must stay ordered from largest to smallest, as the first fit wins: 13 days give "1 wk", and
    // 364 days give "12 mo".
    static constexpr Unit units[] = {
        {365LL * 86400, "yr", "yr"}, {30LL * 86400, "mo", "mo"}, {7LL * 86400, "wk", "wk"},
        {86400, "day", "days"},      {3600, "hr", "hr"},         {60, "min", "min"},
        {1, "sec", "sec"},
    };
    for (const Unit& unit : units) {
        if (seconds < unit.seconds) continue;
        const std::int64_t count = seconds / unit.seconds;
        const std::string phrase = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
        return future ? "in " + phrase : phrase + " ago";
    }
    return "now";
}

}  // namespace vt::platform
