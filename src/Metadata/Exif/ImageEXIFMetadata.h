// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Orientation/XMPOrientation.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The facts the browser filters, sorts and lists by, read once per image file.
struct ImageEXIFMetadata {
    std::int64_t width = 0;   // stored size, not oriented
    std::int64_t height = 0;
    std::optional<std::string> colorSpace;    // the colour model, such as "RGB"
    std::optional<std::string> colorProfile;  // "sRGB" when the image names no profile
    std::int64_t orientation = 1;             // EXIF orientation 1 to 8
    std::optional<Date> dateCreated;          // from the file system
    std::optional<Date> dateModified;
    std::optional<Date> captureDate;          // date-time original, else digitized, else TIFF date-time
    std::string fileType;                     // the extension in upper case
    std::int64_t fileSize = 0;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::string> lens;
    std::optional<std::int64_t> iso;
    std::optional<double> aperture;
    std::optional<std::string> shutterSpeed;  // "1/250", "30s"
    std::optional<double> focalLength;        // millimetres

    // "Landscape", "Portrait", "Square", or "Unknown" when a side is below 1, for the size
    // turned by the sidecar's orientation when given, else by the EXIF orientation.
    std::string orientationLabel(const std::optional<XMPOrientation>& xmpOrientation) const;
    // The aspect-ratio label of the same oriented size.
    std::string aspectRatioLabel(const std::optional<XMPOrientation>& xmpOrientation) const;
    // "RGB", "CMYK", "Grayscale", "Lab" or "No Color Mode".
    std::string colorModeLabel() const;

    bool operator==(const ImageEXIFMetadata&) const = default;
};

// "Invalid" when a side is below 1; the first common ratio ("16:9", "3:2"…) within 0.05 of
// width / height; else the reduced ratio when both terms are at most 99 ("3:4"); else the
// ratio to one with two decimals ("2.18:1").
std::string aspectRatioLabel(std::int64_t width, std::int64_t height);

// The exposure time as the browser lists it: "30s" from one second on, "1/250" below;
// nothing for a time that is not above zero.
std::optional<std::string> shutterSpeedText(double seconds);

}  // namespace vt
