// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/JSONNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vt {

std::optional<Value> jsonNumber(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return Value(0.0);
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double nearest = 0;
    const auto read = std::from_chars(buffer, written.ptr, nearest);
    if (read.ec != std::errc()) return Value(static_cast<double>(value));
    return Value(nearest);
}

std::optional<Value> jsonNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return Value(value == 0 ? 0.0 : value);
}

std::optional<float> floatFromJSON(const Value& value) {
    if (value.isInteger()) return static_cast<float>(*value.asInt());
    if (!value.isDouble()) return std::nullopt;
    const double d = *value.asDouble();
    if (!std::isfinite(d)) return std::nullopt;
    // Narrowing the double directly could round a second time, away from the float that the
    // writer meant; the shortest text of the double is the text that was written.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
    float result = 0;
    const auto read = std::from_chars(buffer, written.ptr, result);
    if (read.ec == std::errc() && std::isfinite(result)) return result;
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(d);  // below the float range: zero or a subnormal
}

std::optional<double> doubleFromJSON(const Value& value) {
    if (!value.isNumber()) return std::nullopt;
    const double d = *value.asDouble();
    if (!std::isfinite(d)) return std::nullopt;  // a number text too large for a double
    return d;
}

std::optional<std::int64_t> int64FromJSON(const Value& value) {
    if (value.isInteger()) return value.asInt();
    if (!value.isDouble()) return std::nullopt;
    const double d = *value.asDouble();
    if (d != std::trunc(d)) return std::nullopt;
    return value.asInt();  // nothing outside the 64-bit range
}

}  // namespace vt
