// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/RawBridge.h"

#include <string>

namespace vt {

// The camera facts of a decode shown in the status box: make and model, then aperture,
// shutter time, ISO and the white-balance ratios, each only when the decoder knew it.
std::string pbRawCameraLine(const RawBridgeImage& image);

}  // namespace vt
