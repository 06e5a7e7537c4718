// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/RawDecodeWorker.h"

#include "RawBridge/CameraRawDecoder.h"
#include "RawBridge/FixedString.h"
#include "RawBridge/HighlightDesaturation.h"
#include "RawBridge/MappedFile.h"
#include "RawBridge/OutputConversion.h"
#include "RawBridge/PixelGeometry.h"
#include "RawBridge/SensorDevelop.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

bool usable(float coefficient) { return std::isfinite(coefficient) && coefficient > 0.0f; }

// The decoder's own develop delivers the visible area; cut it to the default crop as the
// float develop does, when the two can be matched.
FloatImage cropToDefault(FloatImage image, const RawSensorData& sensor) {
    if (sensor.rotated || image.width != sensor.activeArea.width || image.height != sensor.activeArea.height) {
        return image;
    }
    const RawRect crop = fullDefaultCrop(sensor);
    if (crop.width == image.width && crop.height == image.height) {
        return image;
    }
    FloatImage cropped;
    cropped.width = crop.width;
    cropped.height = crop.height;
    cropped.channels = image.channels;
    const size_t rowLength = size_t(crop.width) * size_t(image.channels);
    cropped.samples = FloatBuffer(rowLength * size_t(crop.height));
    for (int32_t y = 0; y < crop.height; ++y) {
        const float* from = image.samples.data() +
                            (size_t(crop.y + y) * size_t(image.width) + size_t(crop.x)) * size_t(image.channels);
        std::copy(from, from + rowLength, cropped.samples.data() + size_t(y) * rowLength);
    }
    return cropped;
}

}  // namespace

std::array<float, 3> reportedWbMultipliers(const std::array<float, 3>& coefficients) {
    if (usable(coefficients[0]) && usable(coefficients[1]) && usable(coefficients[2])) {
        return coefficients;
    }
    return {1, 1, 1};
}

void fillMetadataFields(const std::optional<RawMetadata>& metadata, RawDecodeResult& result) {
    result.orientation = 1;
    result.iso = result.exposureTime = result.fNumber = result.focalLength = 0;
    copy_fixed_string(result.make, "");
    copy_fixed_string(result.model, "");
    if (!metadata) {
        return;
    }
    const RawMetadata& m = *metadata;
    copy_fixed_string(result.make, m.make);
    copy_fixed_string(result.model, m.model);
    result.orientation = m.orientation.value_or(0) == 0 ? 1 : *m.orientation;

    if (m.isoSpeedRatings) {
        result.iso = *m.isoSpeedRatings;
    } else if (m.isoSpeed) {
        result.iso = *m.isoSpeed;
    } else if (m.recommendedExposureIndex) {
        result.iso = *m.recommendedExposureIndex;
    }
    if (m.exposureTime && m.exposureTime->denominator != 0) {
        result.exposureTime = m.exposureTime->numerator / m.exposureTime->denominator;
    }
    const float fNumber = m.fNumber && m.fNumber->denominator != 0 ? m.fNumber->numerator / m.fNumber->denominator : 0;
    if (fNumber != 0) {
        result.fNumber = fNumber;
    } else if (m.apertureValue && m.apertureValue->denominator != 0 &&
               m.apertureValue->numerator / m.apertureValue->denominator > 0) {
        // ApertureValue is in APEX units: f-number = 2^(Av / 2).
        result.fNumber = std::exp2(m.apertureValue->numerator / m.apertureValue->denominator * 0.5f);
    }
    if (m.focalLength && m.focalLength->denominator != 0) {
        result.focalLength = m.focalLength->numerator / m.focalLength->denominator;
    }
}

std::optional<RawDecodeResult> decode_raw_image(const std::string& path, bool halfRequested, int32_t longEdge) {
    const std::optional<MappedFile> file = MappedFile::open(path);
    if (!file) {
        return std::nullopt;
    }
    CameraRawDecoder decoder;
    if (!decoder.open(*file) || !decoder.unpack()) {
        return std::nullopt;
    }
    const RawMetadata metadata = decoder.metadata();
    const RawSensorData sensor = decoder.sensorData();

    // The develop never clips: it divides by the sensor's own range (white - black), so
    // white is 1.0 and brighter samples keep their values up to the output bound.
    const HighlightAnalysis highlights = analyseHighlights(sensor.wbCoefficients, sensor.colourMatrices);
    DevelopSettings settings;
    settings.whiteBalance = reportedWbMultipliers(sensor.wbCoefficients);
    settings.cameraToOutput = cameraToLinearSrgb(sensor.colourMatrices);
    if (sensor.layout == SensorLayout::XTrans) {
        settings.mosaicWhiteBalance = {settings.whiteBalance[0], settings.whiteBalance[1], settings.whiteBalance[2], 1};
    } else if (sensor.layout == SensorLayout::FourColour) {
        if (std::all_of(sensor.fourColourWb.begin(), sensor.fourColourWb.end(), usable)) {
            settings.mosaicWhiteBalance = sensor.fourColourWb;
        }
        settings.fourColourToOutput = fourColourToLinearSrgb(sensor.colourMatrices);
    }

    std::optional<FloatImage> intermediate;
    bool superpixelUsed = false;
    const bool mosaic = sensor.layout == SensorLayout::XTrans || sensor.layout == SensorLayout::FourColour;
    if (halfRequested) {
        intermediate = mosaic ? developMosaicHalf(sensor, settings)
                              : developBinned(sensor, settings, binForLongEdge(sensor, longEdge));
        superpixelUsed = intermediate && intermediate->width > 0 && intermediate->height > 0;
    }
    if (!superpixelUsed) {
        if (sensor.layout != SensorLayout::Other) {
            intermediate = developFullSensor(sensor, settings);
        }
        if (!intermediate && (mosaic || sensor.layout == SensorLayout::Other)) {
            // Rotated, non-square-pixel and other layouts, and a mosaic without the colour
            // matrix it needs: the decoder's 16-bit develop, clipped at white.
            intermediate = decoder.developWithDecoder();
            if (intermediate) {
                intermediate = cropToDefault(std::move(*intermediate), sensor);
            }
        }
    }
    if (!intermediate) {
        return std::nullopt;
    }

    std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*intermediate), highlights);
    if (!rgb) {
        return std::nullopt;
    }
    if (halfRequested && !superpixelUsed) {
        rgb = downsample_2x2(rgb->samples.data(), rgb->samples.size(), rgb->width, rgb->height);
    }

    RawDecodeResult result;
    fillMetadataFields(metadata, result);
    result.wbMultipliers = reportedWbMultipliers(sensor.wbCoefficients);

    RgbPixels oriented = orient_pixels(std::move(rgb->samples), rgb->width, rgb->height, result.orientation);
    if (oriented.width <= 0 || oriented.height <= 0) {
        return std::nullopt;
    }
    oriented.samples.shrink(size_t(oriented.width) * size_t(oriented.height) * 3);
    result.width = oriented.width;
    result.height = oriented.height;
    result.pixels = std::move(oriented.samples);
    return result;
}

}  // namespace vt
