// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/ImageFormat.h"

#include <string>

namespace vt::platform {

enum class ColorModel { rgb, gray, cmyk };
// "RGB", "Gray", "CMYK".
std::string colorModelName(ColorModel model);

// What a file says about its first image, read from its headers without decoding pixels.
struct ImageProperties {
    ImageFormat format = ImageFormat::unknown;
    int pixelWidth = 0;    // as stored, before orientation
    int pixelHeight = 0;
    int orientation = 1;   // EXIF orientation code 1 to 8
    bool hasOrientation = false;  // the file carries an orientation (tag, or HEIF irot/imir)
    ColorModel colorModel = ColorModel::rgb;
    int bitDepth = 8;      // bits per sample as stored
    bool hasAlpha = false;
    std::string profileName;  // description of the embedded or signalled colour profile
    int imageCount = 1;

    // The size once the orientation is applied.
    int uprightWidth() const { return orientation >= 5 ? pixelHeight : pixelWidth; }
    int uprightHeight() const { return orientation >= 5 ? pixelWidth : pixelHeight; }
};

}  // namespace vt::platform
