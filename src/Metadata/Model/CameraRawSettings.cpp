// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/CameraRawSettings.h"

#include <charconv>
#include <cmath>

namespace vt {

namespace {

// A span of the normalised crop as a whole percentage, truncated toward zero. Nothing when
// the product is not a number that fits 64 bits.
std::optional<std::int64_t> truncatedPercent(double from, double to) {
    double percent = (to - from) * 100.0;
    // Casting NaN, an infinity or an out-of-range double to an integer is undefined, so those stop
    // here. 9.2e18 lies just under 2^63 (about 9.223e18).
    if (!std::isfinite(percent) || std::fabs(percent) >= 9.2e18) return std::nullopt;
    // From 0.125 to 0.75 the product is 62.5 and the result 62; with the edges swapped it is -62.
    return static_cast<std::int64_t>(percent);
}

std::string decimal(std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room and its error code is not read.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

bool CameraRawSettings::hasToneAdjustments() const {
    // These are presence tests: an exposure stored as 0 still counts.
    return exposure || contrast || highlights || shadows || whites || blacks || exposure2012 ||
           contrast2012 || highlights2012 || shadows2012 || whites2012 || blacks2012 || clarity ||
           clarity2012 || dehaze || texture;
}

bool CameraRawSettings::hasColorAdjustments() const {
    if (temperature || tint || saturation || vibrance) return true;
    return whiteBalance && *whiteBalance != "As Shot";
}

std::optional<std::string> CameraRawSettings::cropSummary() const {
    if (!hasCrop || !cropTop || !cropLeft || !cropBottom || !cropRight) return std::nullopt;
    auto width = truncatedPercent(*cropLeft, *cropRight);
    auto height = truncatedPercent(*cropTop, *cropBottom);
    if (!width || !height) return std::nullopt;
    std::string text = decimal(*width) + "% × " + decimal(*height);
    if (cropAngle && *cropAngle != 0) {
        // Fixed notation of the largest double has 309 digits before the point; sign, point and
        // one decimal bring it to 312.
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *cropAngle,
                                    std::chars_format::fixed, 1);
        text += "%, rotated ";
        text.append(buffer, result.ptr);
        text += "°";
    } else {
        text += "%";
    }
    return text;
}

// The mirrored orientations 2, 4, 5 and 7 give 0, just as 1 and an absent value do.
float CameraRawSettings::rotationRadians() const {
    if (!orientation) return 0;
    switch (*orientation) {
    // π rounded down to single precision (not to nearest), and its halves.
    case 3: return 3.1415925f;
    case 6: return 1.5707963f;
    case 8: return -1.5707963f;
    default: return 0;
    }
}

void CameraRawSettings::setRotationRadians(float radians) {
    constexpr float fullTurn = 6.283185f;
    // fmod keeps the sign of its input, so a negative remainder is moved up one turn: -1.57
    // becomes about 4.71, which falls in the range for 8.
    float angle = std::fmod(radians, fullTurn);
    if (angle < 0) angle += fullTurn;
    if (angle < 0.7853981f) {
        orientation = 1;
    } else if (angle < 2.3561945f) {
        orientation = 6;
    } else if (angle < 3.9269905f) {
        orientation = 3;
    } else if (angle < 5.497787f) {
        orientation = 8;
    } else {
        orientation = 1;  // the last eighth of a turn, and not-a-number
    }
}

}  // namespace vt
