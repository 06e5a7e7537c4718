// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTHistoryVersion.h"

#include <chrono>

namespace vt {

std::int64_t VTHistoryVersion::savedAtMilliseconds() const {
    // Nearest millisecond, halves away from zero, without going through a double.
    const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(savedAt.time_since_epoch()).count();
    const std::int64_t whole = nanos / 1'000'000;
    const std::int64_t rest = nanos % 1'000'000;
    std::int64_t millis = whole;
    if (rest >= 500'000) ++millis;
    else if (rest <= -500'000) --millis;
    return millis;
}

std::string VTHistoryVersion::dedupeKey() const {
    return std::to_string(savedAtMilliseconds()) + "|" + origin.value_or("") + "|" + payload;
}

}  // namespace vt
