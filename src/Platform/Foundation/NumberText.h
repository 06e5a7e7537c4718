// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt::platform {

// The number with exactly `decimals` digits after the point, rounded like printf's "%.Nf",
// always in the C locale (never a decimal comma). "nan" and "inf" as such.
std::string fixedDecimalText(double value, int decimals);

// The same with a "+" before numbers that have no "-" ("+0.7", "-1.0", "+0.0").
std::string signedFixedDecimalText(double value, int decimals);

}  // namespace vt::platform
