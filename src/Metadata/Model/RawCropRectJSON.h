// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/RawCropRect.h"
#include "Platform/Foundation/Value.h"

#include <optional>

namespace vt {

// The JSON form of a crop rectangle: an object with the numbers "left", "top", "right" and
// "bottom". Nothing when an edge is not finite.
std::optional<Value> rawCropRectJSON(const RawCropRect& crop);

// Reads that object; all four keys are required and must be numbers within the float range,
// other keys are ignored. Nothing otherwise.
std::optional<RawCropRect> rawCropRectFromJSON(const Value& json);

}  // namespace vt
