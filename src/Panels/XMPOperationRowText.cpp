// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/XMPOperationRowText.h"

#include <cstdio>
#include <ctime>

namespace vt {

// Formats a timestamp as local time of day with milliseconds, or gives an empty string if the
// conversion to local time fails.
std::string operationTimeText(Date timestamp) {
    using namespace std::chrono;
    const auto sinceEpoch = timestamp.time_since_epoch();
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    if (wholeSeconds > sinceEpoch) wholeSeconds -= seconds(1);  // floor for times before 1970
    // Flooring keeps this within 0 to 999: -0.25 s becomes -1 s plus 750 ms.
    const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace vt
