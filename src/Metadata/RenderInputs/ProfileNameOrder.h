// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt {

// The order in which file managers list names: letters compared without regard to case, runs
// of digits by their value ("Profile 2" before "Profile 10"). Negative, zero or positive;
// names that differ only in case or leading zeros compare equal.
int compareProfileNames(std::string_view a, std::string_view b);

}  // namespace vt
