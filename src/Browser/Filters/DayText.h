// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <string>
#include <string_view>

namespace vt {

// The day a date falls on, by the local calendar and time zone: "Today" or "Yesterday"
// relative to `now`, otherwise "dd/MM/yyyy" ("07/03/2025"). Date rows are named with it and
// the matcher compares with it.
std::string dayText(Date date, Date now);

// The order of date rows by name: "Today", "Yesterday", then the days newest first; names
// that do not read back as "dd/MM/yyyy" fall back to plain text order. A strict order, for a
// stable sort.
bool dateFilterOrder(std::string_view a, std::string_view b);

}  // namespace vt
