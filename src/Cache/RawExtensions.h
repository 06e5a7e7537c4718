// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>
#include <string>

namespace vt {

// RAW files the thumbnail cache never renders: only "x3f".
const std::set<std::string>& unrenderedRawExtensions();

}  // namespace vt
