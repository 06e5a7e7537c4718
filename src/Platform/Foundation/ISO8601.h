// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// "2024-05-01T09:03:04Z"; with fractional seconds "2024-05-01T09:03:04.005Z".
std::string formatISO8601(Date date, bool fractionalSeconds = false);
// Accepts "Z" or "+hh:mm"/"-hh:mm"/"+hhmm" offsets, optional fractional seconds, and a date
// without seconds ("2024-05-01T09:03Z"). Nothing when the text is not such a date.
std::optional<Date> parseISO8601(std::string_view text);

// Local time as "yyyy-MM-dd HH:mm:ss.SSS" (the log's timestamp).
std::string formatLocalTimestamp(Date date);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of several stored formats.
double secondsSinceReferenceDate(Date date);
Date dateFromReferenceSeconds(double seconds);

}  // namespace vt::platform
