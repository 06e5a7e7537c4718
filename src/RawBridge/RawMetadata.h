// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

struct ExifRational {
    float numerator = 0;
    float denominator = 0;
};

// The shooting facts of a RAW file as read, each absent when the file gives none.
struct RawMetadata {
    std::string make;
    std::string model;
    std::optional<uint32_t> orientation;  // EXIF Orientation, unchecked
    std::optional<float> isoSpeedRatings;
    std::optional<float> isoSpeed;
    std::optional<float> recommendedExposureIndex;
    std::optional<ExifRational> exposureTime;
    std::optional<ExifRational> fNumber;
    std::optional<ExifRational> apertureValue;
    std::optional<ExifRational> focalLength;
};

}  // namespace vt
