// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawCameraLine.h"

#include "Platform/Foundation/NumberText.h"

#include <cstring>

namespace vt {

namespace {

// Builds the camera line of a bridge decode from its text fields and numbers. Make and model sit
// in fixed 64-byte fields, so their length is bounded in case no terminator fits. Every later part
// brings its own leading separator, so a skipped one leaves no gap.
std::string fixedText(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }

using platform::fixedDecimalText;

}  // namespace

std::string pbRawCameraLine(const RawBridgeImage& image) {
    std::string line = fixedText(image.make) + " " + fixedText(image.model) +
                       pbExposureFactsText(image.f_number, image.exposure_time, image.iso);
    const float r = image.wb_multipliers[0], g = image.wb_multipliers[1], b = image.wb_multipliers[2];
    // Ratios are taken relative to green, so green must be above 0: multipliers 2, 1 and 1.5 give
    // the ratios 2 and 1.5. Red and blue both at exactly 1 add nothing.
    if (g > 0 && (r != 1.0f || b != 1.0f)) {
        line += " · WB " + fixedDecimalText(r / g, 2) + "/" + fixedDecimalText(b / g, 2);
    }
    return line;
}

std::string pbExposureFactsText(double fNumber, double exposureTime, double iso) {
    std::string text;
    if (fNumber > 0) text += " · ƒ/" + fixedDecimalText(fNumber, 1);
    if (exposureTime > 0)
        text += exposureTime >= 0.5 ? " · " + fixedDecimalText(exposureTime, 1) + "s"
                                    : " · 1/" + fixedDecimalText(1.0 / exposureTime, 0) + "s";
    if (iso > 0) text += " · ISO " + fixedDecimalText(iso, 0);
    return text;
}

}  // namespace vt
