// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vt {

// RAW files the thumbnail cache never renders: only "x3f".
const std::set<std::string>& unrenderedRawExtensions();
// The file's lower-cased extension is one of them: the cache refuses it at once.
bool isUnrenderedRawFile(const std::filesystem::path& file);

}  // namespace vt
