// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// True when a photo lies in (or is) a folder shared with the user as read-only; one alert
// naming the folder of the first such photo and the action has then been shown. False: the
// caller may write, nothing was shown. Any thread; the alert runs on the main thread.
bool blockedByReadOnlyShare(const std::vector<std::filesystem::path>& urls, const std::string& action);

// The same over a given list of read-only roots (standardized paths), for tests.
bool blockedByReadOnlyShare(const std::vector<std::filesystem::path>& urls, const std::string& action,
                            const std::vector<std::string>& readOnlyRoots);

}  // namespace vt
