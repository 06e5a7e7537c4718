// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/ISO8601.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace vt;
using namespace vt::platform;
using namespace std::chrono;

namespace {

// The nanoseconds are added to the seconds, also before the epoch, so an instant before 1970 is
// written as the whole second below it plus a positive remainder: at(-1, 999'000'000) lies 1 ms
// before the epoch.
Date at(std::int64_t secondsSinceEpoch, std::int64_t nanos = 0) {
    return Date{duration_cast<Date::duration>(seconds{secondsSinceEpoch} + nanoseconds{nanos})};
}

// Sets TZ for the life of the object and restores it afterwards.
class TimeZoneScope {
public:
    // The old value is copied first because setenv may invalidate the pointer getenv returned.
    // tzset makes the C library take up the new zone. TZ belongs to the whole process, so no other
    // thread may be using local time or the environment meanwhile.
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ is removed again rather than set to an empty string, since the two can select
    // different zones.
    ~TimeZoneScope() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(ISO8601Tests, Formats) {
    struct Case {
        Date date;
        const char* plain;
        const char* fractional;
    };
    // Fractions are cut, not rounded: 999'999'999 ns prints as .999, where rounding up would carry
    // 23:59:00 into the next second. Before the epoch the second is floored, so 1 ms before it
    // reads 23:59:59.999 of 1969.
    const Case cases[] = {
        {at(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {at(1714554184, 5'000'000), "2024-05-01T09:03:04Z", "2024-05-01T09:03:04.005Z"},
        {at(1709251140, 999'999'999), "2024-02-29T23:59:00Z", "2024-02-29T23:59:00.999Z"},
        {at(-1, 999'000'000), "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999Z"},
        {at(-14182940), "1969-07-20T20:17:40Z", "1969-07-20T20:17:40.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatISO8601(c.date), c.plain);
        EXPECT_EQ(formatISO8601(c.date, true), c.fractional);
    }
}

TEST(ISO8601Tests, Parses) {
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    // An offset is subtracted to reach UTC: 11:03:04+02:00 and 04:03:04-0500 are both 09:03:04Z.
    // Seconds may be left out, but the zone may not, and a tenth fraction digit is dropped.
    const Case cases[] = {
        {"2024-05-01T09:03:04Z", at(1714554184)},
        {"2024-05-01T09:03:04.005Z", at(1714554184, 5'000'000)},
        {"2024-05-01T09:03:04.1234567891Z", at(1714554184, 123'456'789)},
        {"2024-05-01T11:03:04+02:00", at(1714554184)},
        {"2024-05-01T04:03:04-0500", at(1714554184)},
        {"2024-05-01T09:03Z", at(1714554180)},
        {"2024-02-29T23:59:00Z", at(1709251140)},
        {"1969-07-20T20:17:40Z", at(-14182940)},
        {"", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T09:03:04", std::nullopt},
        {"2024-05-01 09:03:04Z", std::nullopt},
        {"2023-02-29T00:00Z", std::nullopt},
        {"2024-13-01T00:00Z", std::nullopt},
        {"2024-05-01T24:00Z", std::nullopt},
        {"2024-05-01T09:60Z", std::nullopt},
        {"2024-05-01T09:03:04.Z", std::nullopt},
        {"2024-05-01T09:03:04Zjunk", std::nullopt},
        {"2024-05-01T09:03:04+2:00", std::nullopt},
        {"2024-5-01T09:03:04Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},  // beyond what a Date can hold
    };
    for (const auto& c : cases) EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
}

TEST(ISO8601Tests, FractionalTextRoundTrips) {
    // Whole milliseconds, because the text keeps three fraction digits; a finer date would not
    // compare equal.
    const Date date = at(1714554184, 123'000'000);
    EXPECT_EQ(parseISO8601(formatISO8601(date, true)), date);
}

TEST(ISO8601Tests, LocalTimestampFollowsTimeZone) {
    const Date date = at(1714554184, 5'900'000);
    {
        TimeZoneScope zone("UTC0");
        EXPECT_EQ(formatLocalTimestamp(date), "2024-05-01 09:03:04.005");
    }
    {
        TimeZoneScope zone("XYZ-2");  // two hours east of UTC, no zone database needed
        EXPECT_EQ(formatLocalTimestamp(date), "2024-05-01 11:03:04.005");
        // Half a second before the epoch is still 1970 two hours to the east, so the zone shift
        // must come before the split into date and time.
        EXPECT_EQ(formatLocalTimestamp(at(-1, 500'000'000)), "1970-01-01 01:59:59.500");
    }
}

TEST(ISO8601Tests, ReferenceDateConversions) {
    EXPECT_EQ(secondsSinceReferenceDate(at(978307200)), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(at(978307199, 500'000'000)), -0.5);
    EXPECT_EQ(dateFromReferenceSeconds(0), at(978307200));
    EXPECT_EQ(dateFromReferenceSeconds(1.25), at(978307201, 250'000'000));
    // -978307200.5 + 978307200 = -0.5 s.
    EXPECT_EQ(dateFromReferenceSeconds(-978307200.5), at(-1, 500'000'000));

    // A recent date keeps microsecond precision through the double.
    const Date date = at(1714554184, 123'456'000);
    // The double holds about 736 million seconds, where neighbouring values lie 2^-23 s, about 119
    // ns, apart; hence a bound of 1000 ns instead of equality.
    const auto back = dateFromReferenceSeconds(secondsSinceReferenceDate(date));
    EXPECT_LT(std::abs(duration_cast<nanoseconds>(back - date).count()), 1000);

    // Values a Date cannot hold do not overflow.
    EXPECT_EQ(dateFromReferenceSeconds(1e300), Date::max());
    EXPECT_EQ(dateFromReferenceSeconds(-INFINITY), Date::min());
    // NaN compares false with every limit, so clamping alone would not catch it; it counts as zero
    // seconds.
    EXPECT_EQ(dateFromReferenceSeconds(NAN), at(978307200));
}
