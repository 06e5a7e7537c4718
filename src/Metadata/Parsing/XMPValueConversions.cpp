// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Parsing/XMPValueConversions.h"

#include "Metadata/Text/CLocaleNumbers.h"
#include "Metadata/Text/UnicodeText.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace vt {

namespace {

using namespace std::chrono;

// Reads fixed-width fields from the front of a text.
class DateScanner {
public:
    // Keeps only a view, so the scanned text must outlive the scanner. Reads move forward and a
    // failed one does not rewind, which is why each date form below starts with a scanner of its
    // own.
    explicit DateScanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool accept(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Demands exactly `count` digits; a shorter run fails with the digits before it already
    // consumed and `out` partly filled. No sign is accepted, so the result is never negative.
    bool digits(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
            out = out * 10 + (text_[pos_++] - '0');
        }
        return true;
    }
    // One or more digits after the decimal point, as nanoseconds (further digits dropped).
    bool fraction(std::int64_t& nanos) {
        nanos = 0;
        int used = 0;
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Digits past the ninth are still consumed, otherwise the caller's atEnd() check would
            // reject a longer fraction.
            if (used < 9) {
                nanos = nanos * 10 + (text_[pos_] - '0');
                ++used;
            }
            ++pos_;
        }
        // Scales a short fraction up to nanoseconds: ".5" leaves nanos = 5 and used = 1, and eight
        // multiplications by ten give 500000000.
        for (; used < 9; ++used) nanos *= 10;
        return pos_ > start;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The defaults matter for date-only forms, which fill just year, month and day and so mean
// midnight.
struct Fields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;
};

// Whole seconds that still fit a Date (nanoseconds in 64 bits), with a margin.
constexpr std::int64_t maxRepresentableSeconds = 9'200'000'000;

// The range check must come before the sum, because 64-bit nanoseconds run out near 9.22 billion
// seconds on either side of 1970. Dates beyond roughly the years 1678 to 2261 therefore give
// nothing instead of overflowing.
std::optional<Date> dateFromSeconds(std::int64_t secondsSinceEpoch, std::int64_t nanos) {
    if (secondsSinceEpoch > maxRepresentableSeconds || secondsSinceEpoch < -maxRepresentableSeconds) {
        return std::nullopt;
    }
    return Date{duration_cast<system_clock::duration>(seconds{secondsSinceEpoch} + nanoseconds{nanos})};
}

bool readDate(DateScanner& s, char separator, Fields& f) {
    return s.digits(4, f.year) && s.accept(separator) && s.digits(2, f.month) && s.accept(separator) &&
           s.digits(2, f.day);
}

// Only upper bounds are needed, since digits() cannot produce negatives. A leap second written as
// 60 is refused.
bool validTime(const Fields& f) { return f.hour <= 23 && f.minute <= 59 && f.second <= 59; }

// Gives nothing for days that do not exist, such as month 13 or 30 February.
std::optional<sys_days> calendarDay(const Fields& f) {
    year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

// yyyy-MM-ddTHH:mm:ss[.f+](Z|±HH:mm|±HHmm)
std::optional<Date> internetDateTime(std::string_view text, bool withFraction) {
    DateScanner s(text);
    Fields f;
    if (!readDate(s, '-', f) || !s.accept('T') || !s.digits(2, f.hour) || !s.accept(':') ||
        !s.digits(2, f.minute) || !s.accept(':') || !s.digits(2, f.second)) {
        return std::nullopt;
    }
    if (withFraction && !(s.accept('.') && s.fraction(f.nanos))) return std::nullopt;
    int offsetMinutes = 0;
    if (!s.accept('Z')) {
        // A text without any zone designator stops here with sign 0, leaving it to the local-time
        // forms.
        int sign = s.accept('+') ? 1 : (s.accept('-') ? -1 : 0);
        int hours = 0, minutes = 0;
        if (sign == 0 || !s.digits(2, hours)) return std::nullopt;
        // The result is ignored on purpose: the colon is optional, so "+0530" and "+05:30" both
        // read as 330 minutes.
        s.accept(':');
        if (!s.digits(2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
        offsetMinutes = sign * (hours * 60 + minutes);
    }
    if (!s.atEnd() || !validTime(f)) return std::nullopt;
    auto dayStart = calendarDay(f);
    if (!dayStart) return std::nullopt;
    // The offset is subtracted to get from zone time to UTC: 1970-01-02T00:00:00+02:00 becomes
    // 86400 - 7200 = 79200 seconds.
    std::int64_t utc = std::int64_t{dayStart->time_since_epoch().count()} * 86400 + f.hour * 3600 +
                       f.minute * 60 + f.second - std::int64_t{offsetMinutes} * 60;
    return dateFromSeconds(utc, f.nanos);
}

enum class TimePart { none, minutes, seconds, fraction };

// Reads a form without a zone, where `time` says how far the time part goes. Each level requires
// all of its fields, so a text with fewer or more of them fails and is left to another form.
std::optional<Date> localDateTime(std::string_view text, char dateSeparator, char timeSeparator, TimePart time) {
    DateScanner s(text);
    Fields f;
    if (!readDate(s, dateSeparator, f)) return std::nullopt;
    if (time != TimePart::none) {
        if (!s.accept(timeSeparator) || !s.digits(2, f.hour) || !s.accept(':') || !s.digits(2, f.minute)) {
            return std::nullopt;
        }
        if (time != TimePart::minutes && !(s.accept(':') && s.digits(2, f.second))) return std::nullopt;
        if (time == TimePart::fraction && !(s.accept('.') && s.fraction(f.nanos))) return std::nullopt;
    }
    // The calendar check is needed although its day is discarded: mktime would silently roll 30
    // February over into March.
    if (!s.atEnd() || !validTime(f) || !calendarDay(f)) return std::nullopt;
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // A negative value makes mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return dateFromSeconds(static_cast<std::int64_t>(std::mktime(&local)), f.nanos);
}

}  // namespace

std::optional<double> xmpDecimalValue(std::string_view text) {
    auto value = parseCDouble(text);
    // parseCDouble follows strtod, which also reads "inf" and "nan"; these are dropped here so
    // that callers only get finite numbers.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> xmpIntegerValue(std::string_view text) { return parseDecimalInteger(text); }

bool xmpBooleanValue(std::string_view text) {
    if (text == "1") return true;
    // Nothing is trimmed, so "true" with a space around it is false. The length check also keeps
    // the indexing below within the text.
    if (text.size() != 4) return false;
    static constexpr std::string_view word = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::vector<std::string> xmpListValue(std::string_view text) {
    std::vector<std::string> items;
    while (true) {
        auto comma = text.find(',');
        // Without a further comma, substr takes the whole remainder. An empty text thus yields one
        // empty item rather than an empty list, and "a," yields "a" and "".
        items.emplace_back(trimSpacesAndTabs(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::optional<std::vector<ToneCurvePoint>> xmpPointListValue(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        // The separator is comma plus space, so "0,0" stays one piece and cannot become a point.
        auto separator = text.find(", ");
        pieces.push_back(text.substr(0, separator));
        if (separator == std::string_view::npos) break;
        text.remove_prefix(separator + 2);
    }
    std::vector<ToneCurvePoint> points;
    if (pieces.size() >= 2) {
        // Stepping by two whatever the outcome keeps later pairs aligned: "0, 0, x, 5, 255, 255"
        // gives (0, 0) and (255, 255).
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            auto x = xmpDecimalValue(pieces[i]);
            auto y = xmpDecimalValue(pieces[i + 1]);
            if (x && y) points.push_back({*x, *y});
        }
    }
    if (points.empty()) return std::nullopt;
    return points;
}

// Every form must consume the whole text, so a shorter form never accepts the start of a longer
// one. "2024-05-01T10:30" fails both zoned forms and the local ones with seconds, then matches the
// minutes form.
std::optional<Date> xmpDateValue(std::string_view text) {
    text = trimWhitespaceAndNewlines(text);
    if (text.empty()) return std::nullopt;
    if (auto date = internetDateTime(text, true)) return date;
    if (auto date = internetDateTime(text, false)) return date;
    if (auto date = localDateTime(text, '-', 'T', TimePart::fraction)) return date;
    if (auto date = localDateTime(text, '-', 'T', TimePart::seconds)) return date;
    if (auto date = localDateTime(text, '-', 'T', TimePart::minutes)) return date;
    if (auto date = localDateTime(text, '-', 'T', TimePart::none)) return date;
    if (auto date = localDateTime(text, ':', ' ', TimePart::seconds)) return date;
    if (auto date = localDateTime(text, ':', ' ', TimePart::none)) return date;
    return std::nullopt;
}

}  // namespace vt
