// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>

namespace vt {

// Numbers of stored JSON records whose text must be the same on every run and read back to
// the very same value.

// A float becomes the double nearest to its own shortest decimal form, so it is written as
// "0.3" rather than the binary expansion of the float. Negative zero becomes zero (JSON
// readers drop its sign). Nothing for infinities and NaN, which JSON cannot hold.
std::optional<Value> jsonNumber(float value);
// The double itself, negative zero as zero; nothing when it is not finite.
std::optional<Value> jsonNumber(double value);

// A JSON number as the float its shortest decimal text reads as, which is exactly the float
// that `jsonNumber(float)` wrote. Nothing for a non-number or a magnitude beyond the float
// range; a magnitude below it reads as the nearest float.
std::optional<float> floatFromJSON(const Value& value);
// A JSON number as a double; nothing for a non-number or one beyond the double range.
std::optional<double> doubleFromJSON(const Value& value);
// A JSON number that is a whole number within the 64-bit range; nothing otherwise.
std::optional<std::int64_t> int64FromJSON(const Value& value);

}  // namespace vt
