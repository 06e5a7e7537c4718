// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/NumberText.h"

#include <charconv>

namespace vt::platform {

std::string fixedDecimalText(double value, int decimals) {
    // Large enough for every finite double in fixed notation.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string signedFixedDecimalText(double value, int decimals) {
    std::string text = fixedDecimalText(value, decimals);
    return text.empty() || text.front() == '-' ? text : "+" + text;
}

}  // namespace vt::platform
