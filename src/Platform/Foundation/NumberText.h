// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt::platform {

// The number with exactly `decimals` digits after the point, rounded like printf's "%.Nf",
// always in the C locale (never a decimal comma). "nan" and "inf" as such.
std::string fixedDecimalText(double value, int decimals);

}  // namespace vt::platform
