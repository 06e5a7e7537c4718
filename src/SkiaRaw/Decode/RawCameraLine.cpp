// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/RawCameraLine.h"

#include "Platform/Foundation/NumberText.h"

#include <cstring>

namespace vt {

namespace {

std::string fixedText(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }

using platform::fixedDecimalText;

}  // namespace

std::string pbRawCameraLine(const RawBridgeImage& image) {
    std::string line = fixedText(image.make) + " " + fixedText(image.model);
    if (image.f_number > 0) line += " · ƒ/" + fixedDecimalText(image.f_number, 1);
    if (image.exposure_time > 0) {
        line += image.exposure_time >= 0.5f ? " · " + fixedDecimalText(image.exposure_time, 1) + "s"
                                            : " · 1/" + fixedDecimalText(1.0 / image.exposure_time, 0) + "s";
    }
    if (image.iso > 0) line += " · ISO " + fixedDecimalText(image.iso, 0);
    const float r = image.wb_multipliers[0], g = image.wb_multipliers[1], b = image.wb_multipliers[2];
    if (g > 0 && (r != 1.0f || b != 1.0f)) {
        line += " · WB " + fixedDecimalText(r / g, 2) + "/" + fixedDecimalText(b / g, 2);
    }
    return line;
}

}  // namespace vt
