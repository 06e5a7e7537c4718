// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <optional>
#include <vector>

namespace vt {

// A picture as floats: R G B A per pixel, sRGB-encoded values (the working space of the quick
// develop approximation), straight alpha. Values are not clamped between filters.
struct FloatPicture {
    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;  // of the picture it was read from, and of the one it becomes
    std::vector<float> samples;  // width x height x 4

    // Any 8- or 16-bit picture, read as sRGB (callers convert first).
    static FloatPicture from(const platform::Picture& picture);
    // Clamped to 0…1, RGBA in sRGB at the depth it was read with: a 16-bit source stays
    // deep, so its large levels can still be written with more than 256 steps.
    Result<platform::Picture> toPicture() const;
};

// CPU equivalents of the three platform filters the quick develop approximation was designed
// for, with the same parameters and the same meaning. Each works in place.

// Exposure in EV: linear light is multiplied by 2^ev (the encoded values are decoded with the
// sRGB curve, scaled, and encoded again). EV 0 changes nothing.
void exposureAdjust(FloatPicture& picture, double ev);

// Shadow and highlight amounts, applied to the pixel's luminance and carried to its colour by
// scaling R, G and B alike (hue kept). shadowAmount 0 and highlightAmount 1 leave every pixel
// as it is. A positive shadow amount (up to 1) lifts dark tones, a negative one deepens them;
// a highlight amount below 1 (down to 0) pulls bright tones down, above 1 lifts them. Black
// and white stay where they are.
void highlightShadowAdjust(FloatPicture& picture, double shadowAmount, double highlightAmount);

// Colour controls: saturation (1 unchanged, 0 grey: a mix with the pixel's luma, Rec. 709
// weights), then brightness (added to every channel, 0 unchanged), then contrast (a factor
// about mid-grey 0.5, 1 unchanged), in that order.
void colorControls(FloatPicture& picture, std::optional<double> saturation, std::optional<double> brightness,
                   std::optional<double> contrast);

}  // namespace vt
