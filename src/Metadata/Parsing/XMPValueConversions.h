// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// How the text of an XMP property becomes a field value. Numbers are read in the C locale
// whatever the user's locale is.

// The whole text as a finite decimal number (strtod's forms, see parseCDouble). Infinities,
// not-a-number and overflowing values count as unreadable.
std::optional<double> xmpDecimalValue(std::string_view text);

// Decimal digits with an optional sign, within 64 bits.
std::optional<std::int64_t> xmpIntegerValue(std::string_view text);

// "true" in any letter case, or "1"; anything else is false.
bool xmpBooleanValue(std::string_view text);

// Split at every ",", each piece trimmed of spaces and tabs; empty pieces stay.
std::vector<std::string> xmpListValue(std::string_view text);

// Numbers separated by ", " taken as x, y pairs; unreadable pairs are skipped, an unpaired
// last number is ignored. Nothing when no point results.
std::optional<std::vector<ToneCurvePoint>> xmpPointListValue(std::string_view text);

// The XMP date forms, tried in order: internet date-time with fractional seconds, without
// them (both with a zone designator), then in the local time zone "yyyy-MM-dd'T'HH:mm:ss.SSS",
// "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd", "yyyy:MM:dd HH:mm:ss" and
// "yyyy:MM:dd". The text is trimmed first; the first form that reads all of it wins.
std::optional<Date> xmpDateValue(std::string_view text);

}  // namespace vt
