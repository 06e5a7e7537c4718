// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/ImageEXIFMetadata.h"

#include "Platform/Foundation/NumberText.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace vt {

namespace {

struct AspectRatio {
    double value;
    const char* name;
};

// Checked in this order; the first within the tolerance wins, even when a later one is closer.
constexpr AspectRatio kAspectRatios[] = {
    {1.0, "1:1"},   {1.25, "5:4"},  {1.33, "4:3"}, {1.5, "3:2"},     {1.6, "16:10"},    {1.67, "5:3"},
    {1.78, "16:9"}, {2.0, "2:1"},   {2.33, "21:9"}, {2.35, "2.35:1"}, {2.39, "2.39:1"}, {3.0, "3:1"},
};

// Fixed-point text in the C locale, rounded like printf.
std::string fixed(double value, int decimals) { return platform::fixedDecimalText(value, decimals); }

std::pair<std::int64_t, std::int64_t> orientedSize(const ImageEXIFMetadata& record,
                                                   const std::optional<XMPOrientation>& xmpOrientation) {
    const XMPOrientation orientation = xmpOrientation ? *xmpOrientation : XMPOrientation::fromEXIF(record.orientation);
    if (orientation.swapsDimensions()) return {record.height, record.width};
    return {record.width, record.height};
}

}  // namespace

std::string aspectRatioLabel(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return "Invalid";
    // A portrait shape is named as the reciprocal of its landscape one, so that one shape has
    // one name: the known ratios are landscape, and 308 by 410 would otherwise read "0.75:1"
    // beside the "3:4" of 300 by 400.
    if (width < height) {
        const std::string landscape = aspectRatioLabel(height, width);
        const auto colon = landscape.find(':');
        return landscape.substr(colon + 1) + ":" + landscape.substr(0, colon);
    }
    const double ratio = double(width) / double(height);
    for (const AspectRatio& entry : kAspectRatios) {
        if (std::abs(ratio - entry.value) < 0.05) return entry.name;
    }
    const std::int64_t divisor = std::gcd(width, height);
    const std::int64_t w = width / divisor;
    const std::int64_t h = height / divisor;
    if (w <= 99 && h <= 99) return std::to_string(w) + ":" + std::to_string(h);
    return fixed(ratio, 2) + ":1";
}

std::optional<std::string> shutterSpeedText(double seconds) {
    // Zero, negative and non-finite exposure times would otherwise read "1/inf" or "1/-4".
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    if (seconds >= 1) return fixed(seconds, 0) + "s";
    const double denominator = 1.0 / seconds;
    if (!std::isfinite(denominator)) return std::nullopt;
    return "1/" + fixed(denominator, 0);
}

std::string ImageEXIFMetadata::orientationLabel(const std::optional<XMPOrientation>& xmpOrientation) const {
    const auto [w, h] = orientedSize(*this, xmpOrientation);
    if (w < 1 || h < 1) return "Unknown";
    if (w > h) return "Landscape";
    if (w < h) return "Portrait";
    return "Square";
}

std::string ImageEXIFMetadata::aspectRatioLabel(const std::optional<XMPOrientation>& xmpOrientation) const {
    const auto [w, h] = orientedSize(*this, xmpOrientation);
    return vt::aspectRatioLabel(w, h);
}

std::string ImageEXIFMetadata::colorModeLabel() const {
    if (!colorSpace) return "No Color Mode";
    const std::string& model = *colorSpace;
    const auto has = [&](const char* part) { return model.find(part) != std::string::npos; };
    if (has("RGB")) return "RGB";
    if (has("CMYK")) return "CMYK";
    if (has("Gray") || has("Grey")) return "Grayscale";
    if (has("Lab")) return "Lab";
    return "No Color Mode";
}

}  // namespace vt
