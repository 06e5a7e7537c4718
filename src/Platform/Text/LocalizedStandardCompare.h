// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::platform {

// The order of names in file lists: locale-aware, letter case and accents ignored, runs of
// digits compared by value ("IMG_2" before "IMG_10"). Texts are UTF-8; invalid bytes count
// as the replacement character.

// A byte string whose plain byte order is that order; make it once per name when sorting.
std::string localizedStandardSortKey(std::string_view text);
// -1, 0 or +1. Names that differ only in case or accents compare equal.
int localizedStandardCompare(std::string_view a, std::string_view b);

// -1, 0 or +1 in the process locale's order with letter case ignored but accents not, and
// digits compared one by one.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace vt::platform
