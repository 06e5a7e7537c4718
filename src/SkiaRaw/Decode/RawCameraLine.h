// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/RawBridge.h"

#include <string>

namespace vt {

// The camera facts of a decode shown in the status box: make and model, then aperture,
// shutter time, ISO and the white-balance ratios, each only when the decoder knew it.
std::string pbRawCameraLine(const RawBridgeImage& image);

// The exposure part of a camera line, " · ƒ/5.6 · 1/250s · ISO 200": aperture, shutter time
// (whole reciprocal below half a second, else seconds with one decimal) and ISO, each only
// when it is above 0.
std::string pbExposureFactsText(double fNumber, double exposureTime, double iso);

}  // namespace vt
