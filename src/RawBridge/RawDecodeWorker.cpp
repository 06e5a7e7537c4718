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

namespace {

// One opened and unpacked file and what every develop of it needs.
struct UnpackedRaw {
    std::optional<MappedFile> file;
    CameraRawDecoder decoder;
    RawMetadata metadata;
    RawSensorData sensor;
    HighlightAnalysis highlights;
    DevelopSettings settings;
    bool mosaic = false;
};

bool openAndUnpack(const std::string& path, UnpackedRaw& raw) {
    raw.file = MappedFile::open(path);
    if (!raw.file) {
        return false;
    }
    if (!raw.decoder.open(*raw.file) || !raw.decoder.unpack()) {
        return false;
    }
    raw.metadata = raw.decoder.metadata();
    raw.sensor = raw.decoder.sensorData();
    const RawSensorData& sensor = raw.sensor;

    // The develop never clips: it divides by the sensor's own range (white - black), so
    // white is 1.0 and brighter samples keep their values up to the output bound.
    raw.highlights = analyseHighlights(sensor.wbCoefficients, sensor.colourMatrices);
    DevelopSettings& settings = raw.settings;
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
    raw.mosaic = sensor.layout == SensorLayout::XTrans || sensor.layout == SensorLayout::FourColour;
    return true;
}

// The reduced-size develop straight from the sensor (about half the width and height),
// or nothing when the layout has none and the full develop is to be halved instead.
// `binFor` is the size asked for when a plain Bayer sensor may be binned further down to
// it (0: plain half size).
std::optional<FloatImage> developReduced(const UnpackedRaw& raw, int binFor) {
    std::optional<FloatImage> image =
        raw.mosaic ? developMosaicHalf(raw.sensor, raw.settings)
                   : developBinned(raw.sensor, raw.settings, binForLongEdge(raw.sensor, binFor));
    if (image && image->width > 0 && image->height > 0) {
        return image;
    }
    return std::nullopt;
}

// The full-size develop; may use the decoder's own develop, after which the sensor data
// is not to be developed again.
std::optional<FloatImage> developFull(UnpackedRaw& raw) {
    const RawSensorData& sensor = raw.sensor;
    std::optional<FloatImage> intermediate;
    if (sensor.layout != SensorLayout::Other) {
        intermediate = developFullSensor(sensor, raw.settings);
    }
    if (!intermediate && (raw.mosaic || sensor.layout == SensorLayout::Other)) {
        // Rotated, non-square-pixel and other layouts, and a mosaic without the colour
        // matrix it needs: the decoder's 16-bit develop, clipped at white.
        intermediate = raw.decoder.developWithDecoder();
        if (intermediate) {
            intermediate = cropToDefault(std::move(*intermediate), sensor);
        }
    }
    return intermediate;
}

// Bounded RGB in display orientation with the file's facts.
std::optional<RawDecodeResult> finish(const UnpackedRaw& raw, RgbPixels rgb) {
    RawDecodeResult result;
    fillMetadataFields(raw.metadata, result);
    result.wbMultipliers = reportedWbMultipliers(raw.sensor.wbCoefficients);

    RgbPixels oriented = orient_pixels(std::move(rgb.samples), rgb.width, rgb.height, result.orientation);
    if (oriented.width <= 0 || oriented.height <= 0) {
        return std::nullopt;
    }
    oriented.samples.shrink(size_t(oriented.width) * size_t(oriented.height) * 3);
    result.width = oriented.width;
    result.height = oriented.height;
    result.pixels = std::move(oriented.samples);
    return result;
}

std::optional<RawDecodeResult> halved(const UnpackedRaw& raw, const RgbPixels& full) {
    return finish(raw, downsample_2x2(full.samples.data(), full.samples.size(), full.width, full.height));
}

// The full size of a plain Bayer sensor handed to `sink` band by band, when it takes it:
// no full-size float image is made.
std::optional<RawDecodeResult> developFullIntoSink(const UnpackedRaw& raw, const FullSizeRows& sink) {
    const RawSensorData& sensor = raw.sensor;
    if (sensor.layout != SensorLayout::Bayer2x2 || sensor.rotated || sensor.samples == nullptr ||
        sensor.activeArea.width <= 0 || sensor.activeArea.height <= 0) {
        return std::nullopt;
    }
    const RawRect crop = fullDefaultCrop(sensor);
    if (crop.width <= 0 || crop.height <= 0) {
        return std::nullopt;
    }
    RawDecodeResult result;
    fillMetadataFields(raw.metadata, result);
    result.wbMultipliers = reportedWbMultipliers(sensor.wbCoefficients);
    const uint32_t orientation = result.orientation >= 2 && result.orientation <= 8 ? result.orientation : 1;
    if (!sink.begin(crop.width, crop.height, orientation)) {
        return std::nullopt;
    }
    const RgbBounds bounds(raw.highlights);
    developBayerFullInBands(sensor, raw.settings, [&](int first, int count, float* rgb) {
        bounds.apply(rgb, size_t(count) * size_t(crop.width));
        sink.rows(first, count, rgb);
    });
    const bool swaps = orientation >= 5;
    result.width = swaps ? crop.height : crop.width;
    result.height = swaps ? crop.width : crop.height;
    return result;
}

std::optional<RawDecodeResult> developFullAndFinish(UnpackedRaw& raw, const FullSizeRows* sink = nullptr) {
    if (sink) {
        if (std::optional<RawDecodeResult> banded = developFullIntoSink(raw, *sink)) {
            return banded;
        }
    }
    std::optional<FloatImage> intermediate = developFull(raw);
    if (!intermediate) {
        return std::nullopt;
    }
    std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*intermediate), raw.highlights);
    return rgb ? finish(raw, std::move(*rgb)) : std::nullopt;
}

// The full size; when it fails, the half size as its own decode of the file makes it
// (the decoder's own develop may have used the sensor data).
std::optional<RawDecodeResult> fullOrElseHalf(UnpackedRaw& raw, const std::string& path,
                                              const FullSizeRows* sink = nullptr) {
    try {
        if (std::optional<RawDecodeResult> full = developFullAndFinish(raw, sink)) {
            return full;
        }
    } catch (...) {
    }
    return decode_raw_image(path, true);
}

int32_t longSide(const std::optional<RawDecodeResult>& result) {
    return result ? std::max(result->width, result->height) : 0;
}

}  // namespace

std::optional<RawDecodeResult> decode_raw_image(const std::string& path, bool halfRequested) {
    UnpackedRaw raw;
    if (!openAndUnpack(path, raw)) {
        return std::nullopt;
    }
    if (halfRequested) {
        if (std::optional<FloatImage> reduced = developReduced(raw, 0)) {
            std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*reduced), raw.highlights);
            return rgb ? finish(raw, std::move(*rgb)) : std::nullopt;
        }
    }
    std::optional<FloatImage> intermediate = developFull(raw);
    if (!intermediate) {
        return std::nullopt;
    }
    std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*intermediate), raw.highlights);
    if (!rgb) {
        return std::nullopt;
    }
    return halfRequested ? halved(raw, *rgb) : finish(raw, std::move(*rgb));
}

std::optional<RawDecodeResult> decode_raw_image_for_long_edge(const std::string& path, int longEdge,
                                                              bool binBelowHalf, const FullSizeRows* fullSizeRows) {
    UnpackedRaw raw;
    if (!openAndUnpack(path, raw)) {
        return std::nullopt;
    }
    // Up to 1200 pixels the half size always serves; above, it serves when it is large enough.
    auto halfServes = [&](const std::optional<RawDecodeResult>& half) {
        return longEdge <= kHalfSizeAlwaysServes || (half && longSide(half) >= longEdge);
    };

    // Above the sensor's own size no half size can serve (only the decoder's develop of
    // stretched or rotated sensors grows past it): straight to the full develop.
    const bool halfCannotServe = longEdge > kHalfSizeAlwaysServes && raw.sensor.layout != SensorLayout::Other &&
                                 longEdge > std::max(raw.sensor.rawWidth, raw.sensor.rawHeight);
    if (halfCannotServe) {
        return fullOrElseHalf(raw, path, fullSizeRows);
    }

    if (std::optional<FloatImage> reduced = developReduced(raw, binBelowHalf ? longEdge : 0)) {
        std::optional<RawDecodeResult> half;
        if (std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*reduced), raw.highlights)) {
            half = finish(raw, std::move(*rgb));
        }
        if (halfServes(half)) {
            return half;
        }
        const bool hadHalf = half.has_value();
        half.reset();  // before the full develop allocates
        if (!hadHalf) {
            std::optional<RawDecodeResult> full;
            try {
                full = developFullAndFinish(raw, fullSizeRows);
            } catch (...) {
            }
            return full;
        }
        return fullOrElseHalf(raw, path, fullSizeRows);
    }

    // No reduced develop for this layout: the half size is the full develop halved, so
    // one develop serves either answer.
    std::optional<FloatImage> intermediate = developFull(raw);
    if (!intermediate) {
        return std::nullopt;
    }
    std::optional<RgbPixels> rgb = toBoundedRgb(std::move(*intermediate), raw.highlights);
    if (!rgb) {
        return std::nullopt;
    }
    std::optional<RawDecodeResult> half = halved(raw, *rgb);
    if (halfServes(half)) {
        return half;
    }
    const bool hadHalf = half.has_value();
    half.reset();
    std::optional<RawDecodeResult> full = finish(raw, std::move(*rgb));
    if (full || !hadHalf) {
        return full;
    }
    return decode_raw_image(path, true);
}

}  // namespace vt
