// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vt::test {

// Sets the process time zone (a POSIX TZ text, so no zone database is needed) for the life of
// the object, so a test can expect local times as literals.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* tz) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZoneScope() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> previous_;
};

// Central European time and US Pacific time, with their summer rules.
inline constexpr const char* kParisTZ = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kLosAngelesTZ = "PST8PDT,M3.2.0,M11.1.0";

// Sets one locale category for the life of the object.
class LocaleScope {
public:
    LocaleScope(int category, const char* name) : category_(category) {
        if (const char* previous = std::setlocale(category, nullptr)) previous_ = previous;
        std::setlocale(category, name);
    }
    ~LocaleScope() { std::setlocale(category_, previous_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    int category_;
    std::string previous_ = "C";
};

}  // namespace vt::test
