// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace vt {

// The tabs of the log panel. The stored numbers are those written to "selectedLogTab" by
// every version: they do not follow the order of the segments.
enum class LogTab : std::int64_t { cache = 0, exif = 1, xmpOps = 2, xmpData = 3, iCloud = 4, publish = 5 };

inline constexpr const char* kSelectedLogTabKey = "selectedLogTab";

// The segments, left to right.
inline constexpr std::array<LogTab, 6> kLogTabSegments = {LogTab::cache,  LogTab::exif,   LogTab::iCloud,
                                                         LogTab::publish, LogTab::xmpOps, LogTab::xmpData};

// The tab a stored number selects; any number that names no other tab shows the XMP data.
LogTab logTabForStoredValue(std::int64_t stored);
std::int64_t storedValue(LogTab tab);
// The segment's label: "Cache", "EXIF", "iCloud", "Publish", "XMP Ops", "XMP Data".
const char* logTabTitle(LogTab tab);

}  // namespace vt
