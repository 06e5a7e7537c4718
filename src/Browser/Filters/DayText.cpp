// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/DayText.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <tuple>

namespace vt {

namespace {

// Names the day of a date for the filter rows and puts such names in order. Dates are reduced to
// local calendar days before they are compared or printed, and the ordering parses the printed
// text back into the same type. Printing and parsing must therefore keep one format, or the days
// would sort as plain text.
struct CalendarDay {
    int year = 0;
    unsigned month = 0;  // 1 to 12
    unsigned day = 0;    // 1 to 31
    bool operator==(const CalendarDay&) const = default;
    // Year first, so comparing the tuples compares the days in time.
    auto key() const { return std::tuple(year, month, day); }
};

CalendarDay localDay(Date date) {
    // Rounds down rather than toward zero, so half a second before 1970 becomes -1 and not 0.
    const std::time_t seconds = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
}

// The calendar day before `day`.
CalendarDay dayBefore(CalendarDay day) {
    using namespace std::chrono;
    // Calendar arithmetic carries over month ends: 1 March 2025 gives 28 February 2025. Taking 24
    // hours off the instant could miss the day when the clocks change.
    const year_month_day previous{sys_days{year{day.year} / month{day.month} / std::chrono::day{day.day}} - days{1}};
    return {int(previous.year()), unsigned(previous.month()), unsigned(previous.day())};
}

// "dd/MM/yyyy" read back as a calendar day; nothing for any other text.
std::optional<CalendarDay> parseDayText(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + from;
        const auto [end, error] = std::from_chars(first, first + length, value);
        // Stopping before the end means a stray character, as in "1a", so the text is no day.
        if (error != std::errc() || end != first + length) return std::nullopt;
        return value;
    };
    const auto day = number(0, 2), month = number(3, 2), year = number(6, 4);
    if (!day || !month || !year) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year} / std::chrono::month(unsigned(*month)) /
                                           std::chrono::day(unsigned(*day))};
    // Digits in range are not enough: "31/02/2025" is refused here.
    if (!date.ok()) return std::nullopt;
    return CalendarDay{*year, unsigned(*month), unsigned(*day)};
}

}  // namespace

std::string dayText(Date date, Date now) {
    const CalendarDay day = localDay(date);
    const CalendarDay today = localDay(now);
    if (day == today) return "Today";
    if (day == dayBefore(today)) return "Yesterday";
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", day.day, day.month, day.year);
    return text;
}

bool dateFilterOrder(std::string_view a, std::string_view b) {
    if (a == b) return false;
    if (a == "Today") return true;
    if (b == "Today") return false;
    if (a == "Yesterday") return true;
    if (b == "Yesterday") return false;
    const auto dayA = parseDayText(a);
    const auto dayB = parseDayText(b);
    // The greater key comes first, so "28/02/2025" precedes "01/03/2024", which plain text order
    // would reverse.
    if (dayA && dayB) return dayA->key() > dayB->key();
    return a < b;
}

}  // namespace vt
