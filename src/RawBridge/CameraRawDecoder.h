// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/FloatImage.h"
#include "RawBridge/MappedFile.h"
#include "RawBridge/RawMetadata.h"
#include "RawBridge/RawSensorData.h"

#include <memory>
#include <optional>

namespace vt {

// The camera RAW decoder (LibRaw) for one file and one call: identifies the camera,
// unpacks the sensor data and reports levels, white balance, colour matrices, areas and
// the EXIF facts. Silent: it writes nothing to stdout or stderr.
class CameraRawDecoder {
public:
    // Sensors above this many samples are refused before anything is allocated.
    static constexpr int64_t kMaxSensorPixels = 200'000'000;

    // Uncompressed and tiled lossless-JPEG DNGs with one sample per pixel unpack on all
    // cores unless this is turned off (for comparing with the library's own loaders).
    static void setParallelUnpackEnabled(bool enabled);

    CameraRawDecoder();
    ~CameraRawDecoder();
    CameraRawDecoder(const CameraRawDecoder&) = delete;
    CameraRawDecoder& operator=(const CameraRawDecoder&) = delete;

    // Finds a decoder for the file's bytes (which must outlive this object); false for
    // an unsupported file or absurd dimensions.
    bool open(const MappedFile& file);

    // Decodes the sensor data; false when it cannot be read completely and cleanly.
    bool unpack();

    // Whether unpack() read the samples on all cores rather than with the library's loader.
    bool unpackedInParallel() const;

    RawMetadata metadata() const;

    // Valid after unpack(); its samples live as long as this decoder.
    RawSensorData sensorData() const;

    // The decoder's own 16-bit develop, for layouts the float develop does not cover:
    // linear sRGB primaries, camera white balance, white = 1.0, but clipped at white.
    // Call after sensorData(), which it invalidates.
    std::optional<FloatImage> developWithDecoder();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt
