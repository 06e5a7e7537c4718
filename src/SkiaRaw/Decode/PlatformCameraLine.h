// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <string>

namespace vt {

// The camera text of a make and a model: the model alone when it begins with the (non-empty)
// make, else both joined by a space; surrounding white space trimmed.
std::string pbCameraText(const std::string& make, const std::string& model);

// The camera line of a platform RAW engine decode: the camera text of the properties' TIFF
// make and model, then aperture, shutter time, ISO and the engine's neutral white point, each
// only when its value is above 0.
std::string pbPlatformCameraLine(const ValueMap& properties, double neutralTemperature,
                                 double neutralTint);

}  // namespace vt
