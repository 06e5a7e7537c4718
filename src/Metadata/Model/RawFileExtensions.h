// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace vt {

// The camera RAW formats the program develops, by lower-case extension: "cr2", "cr3", "nef",
// "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc".
const std::set<std::string, std::less<>>& rawFileExtensions();
bool isRawFileExtension(std::string_view lowercaseExtension);

}  // namespace vt
