// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/ByteCountFormatter.h"

#include "Platform/Foundation/NumberText.h"

#include <cmath>
#include <cstdlib>

namespace vt::platform {

namespace {

// Fixed decimals without the trailing zeros of the fraction ("1.50" reads "1.5", "2.00" "2").
std::string decimalText(double value, int decimals) {
    std::string text = fixedDecimalText(value, decimals);
    // Without a point the zeros belong to the number: "120" must not become "12". With one, the
    // stripping below stops at the point at the latest.
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string fileStyleByteCount(std::int64_t bytes) {
    const bool negative = bytes < 0;
    // Taken as a double because the lowest int64 has no positive counterpart; llabs below only
    // sees values under 1000.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const std::string sign = negative ? "-" : "";
    if (bytes == 0) return "Zero KB";
    if (magnitude < 1000) return sign + std::to_string(std::llabs(bytes)) + (magnitude == 1 ? " byte" : " bytes");

    static constexpr struct { const char* unit; int decimals; } kUnits[] = {
        {"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2},
    };
    double value = magnitude / 1000;
    std::size_t unit = 0;
    // Promote when rounding would print 1000 of a unit ("1 MB", not "1000 KB").
    while (unit + 1 < std::size(kUnits)) {
        const double scale = std::pow(10.0, kUnits[unit].decimals);
        // Rounds as the text will. 999,950 bytes is 999.95 KB, which rounds to 1000 at no
        // decimals, so it moves on to 0.99995 MB and prints "1 MB".
        if (std::round(value * scale) / scale < 1000) break;
        value /= 1000;
        ++unit;
    }
    return sign + decimalText(value, kUnits[unit].decimals) + " " + kUnits[unit].unit;
}

}  // namespace vt::platform
