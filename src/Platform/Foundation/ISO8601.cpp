// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/ISO8601.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace vt::platform {

namespace {

using namespace std::chrono;

// Converts dates to and from ISO-8601 text and seconds counted from 2001, and formats local
// timestamps. Parsing moves a cursor once through the text, checks the form first and the ranges
// afterwards, then sums the parts into seconds since 1970. The functions share no state beyond two
// constants: this offset, and a limit that keeps second counts within what nanoseconds in an int64
// can hold.
constexpr std::int64_t referenceDateOffset = 978307200;  // 1970-01-01 to 2001-01-01, in seconds

// Whole seconds that still fit a Date (nanoseconds in an int64), with a margin.
constexpr std::int64_t maxRepresentableSeconds = 9'200'000'000;

// A cursor that only moves forward. A failed read may already have consumed digits, so callers
// give up on failure instead of trying another form from the same place.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    // The '\0' at the end matches neither a digit nor an expected separator, so the other readers
    // need no bounds check of their own.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool accept(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
    // Exactly `count` digits.
    bool number(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigit()) return false;
            out = out * 10 + (text_[pos_++] - '0');
        }
        return true;
    }
    // One or more digits read as a fraction of a second; digits past nanoseconds are dropped.
    bool fraction(std::int64_t& nanos) {
        if (!isDigit()) return false;
        nanos = 0;
        int used = 0;
        while (isDigit()) {
            if (used < 9) {
                nanos = nanos * 10 + (text_[pos_] - '0');
                ++used;
            }
            ++pos_;
        }
        // Scales short fractions up to nanoseconds: ".5" reads 5 with one digit used, and eight
        // more tens make 500,000,000.
        for (; used < 9; ++used) nanos *= 10;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string formatISO8601(Date date, bool fractionalSeconds) {
    // floor, not a cast towards zero, keeps the time of day non-negative before 1970: one second
    // before the epoch gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const auto timeOfDay = date - day;
    const auto h = duration_cast<hours>(timeOfDay);
    const auto m = duration_cast<minutes>(timeOfDay - h);
    const auto s = duration_cast<seconds>(timeOfDay - h - m);
    const auto ms = duration_cast<milliseconds>(timeOfDay - h - m - s);

    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(h.count()), static_cast<int>(m.count()), static_cast<int>(s.count()));
    std::string text = buffer;
    if (fractionalSeconds) {
        std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(ms.count()));
        text += buffer;
    }
    text += 'Z';
    return text;
}

std::optional<Date> parseISO8601(std::string_view text) {
    Scanner in(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::int64_t nanos = 0;
    if (!in.number(4, y) || !in.accept('-') || !in.number(2, mo) || !in.accept('-') ||
        !in.number(2, d) || !in.accept('T') || !in.number(2, h) || !in.accept(':') ||
        !in.number(2, mi))
        return std::nullopt;
    if (in.accept(':')) {
        if (!in.number(2, s)) return std::nullopt;
        if ((in.accept('.') || in.accept(',')) && !in.fraction(nanos)) return std::nullopt;
    }

    int offsetMinutes = 0;
    if (!in.accept('Z')) {
        int sign = 0;
        if (in.accept('+')) sign = 1;
        else if (in.accept('-')) sign = -1;
        else return std::nullopt;
        int oh = 0, om = 0;
        if (!in.number(2, oh)) return std::nullopt;
        // The colon is optional, so the result is ignored on purpose: "+0200" and "+02:00" both
        // pass.
        in.accept(':');
        if (!in.number(2, om) || oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (!in.atEnd()) return std::nullopt;

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() rejects days the month lacks, such as 30 February. A leap second written as 60 is
    // rejected too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    // The offset is subtracted to reach UTC: 09:03+02:00 is 07:03Z.
    const std::int64_t total = sys_days{ymd}.time_since_epoch().count() * 86400LL + h * 3600LL +
                               mi * 60LL + s - offsetMinutes * 60LL;
    // Checked while still in whole seconds, because the conversion to nanoseconds below could
    // overflow.
    if (total > maxRepresentableSeconds || total < -maxRepresentableSeconds) return std::nullopt;
    return Date{duration_cast<Date::duration>(seconds{total} + nanoseconds{nanos})};
}

std::string formatLocalTimestamp(Date date) {
    // Rounding down keeps the milliseconds between 0 and 999 for dates before 1970 as well.
    const auto whole = floor<seconds>(date);
    const auto ms = duration_cast<milliseconds>(date - whole).count();
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm local{};
    // When the system cannot break the time down, the timestamp falls back to UTC text,
    // recognisable by its "T" and "Z".
    if (!::localtime_r(&t, &local)) return formatISO8601(date, true);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return buffer;
}

double secondsSinceReferenceDate(Date date) {
    // Whole seconds and the fraction apart, so nanoseconds survive the conversion to double.
    const auto whole = floor<seconds>(date);
    const auto fraction = date - whole;
    return static_cast<double>(whole.time_since_epoch().count() - referenceDateOffset) +
           duration<double>(fraction).count();
}

Date dateFromReferenceSeconds(double seconds) {
    // NaN becomes the reference date itself. It would fail both range tests below and reach an
    // integer cast that is undefined for it.
    if (std::isnan(seconds)) return Date{std::chrono::seconds{referenceDateOffset}};
    const double whole = std::floor(seconds);
    const double limit = static_cast<double>(maxRepresentableSeconds - referenceDateOffset);
    // Dates a time_point of nanoseconds cannot hold are pinned to its ends.
    if (whole >= limit) return Date::max();
    if (whole <= -limit) return Date::min();
    // Rounding can give a full 1,000,000,000 for a fraction just under one; the addition below
    // carries it into the seconds.
    const auto nanos = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
    return Date{duration_cast<Date::duration>(
        std::chrono::seconds{static_cast<std::int64_t>(whole) + referenceDateOffset} + nanoseconds{nanos})};
}

}  // namespace vt::platform
