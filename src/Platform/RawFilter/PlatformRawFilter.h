// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::platform {

class RawFilterOutput;

// The platform's RAW engine: a camera RAW file developed by LibRaw's own complete pipeline
// (its demosaic, white balance, highlight handling and colour conversion) into linear
// extended-range sRGB. The filter is made for one file, takes its parameters, and makes its
// output image on request. One filter is used by one thread at a time; nothing throws.
class PlatformRawFilter {
public:
    // None when the file cannot be read or is no RAW file LibRaw knows.
    static std::unique_ptr<PlatformRawFilter> filterWithImageURL(const std::filesystem::path& path);
    ~PlatformRawFilter();
    PlatformRawFilter(const PlatformRawFilter&) = delete;
    PlatformRawFilter& operator=(const PlatformRawFilter&) = delete;

    // The decoder versions, oldest first ("8": PPG demosaic, "9": AHD demosaic); a new filter
    // uses the newest.
    static const std::vector<std::string>& supportedDecoderVersions();
    const std::string& decoderVersion() const { return decoderVersion_; }
    // An unknown version is ignored.
    void setDecoderVersion(const std::string& version);

    // Output size relative to the sensor's active area, in (0, 1]; other values are ignored.
    float scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(float scale);

    // Exposure in stops, applied by LibRaw before its output conversion (clamped to -2 … +3,
    // the range it supports).
    float exposure() const { return exposure_; }
    void setExposure(float stops);

    // White balance as a correlated colour temperature in kelvin and a tint (positive towards
    // magenta). Both start as the camera's as-shot white balance.
    float neutralTemperature() const { return temperature_; }
    float neutralTint() const { return tint_; }
    void setNeutralTemperature(float kelvin);
    void setNeutralTint(float tint);

    // LibRaw's wavelet noise reduction, 0 (off, the default) to 1.
    float luminanceNoiseReductionAmount() const { return noiseReduction_; }
    void setLuminanceNoiseReductionAmount(float amount);

    // The file's image properties ("{TIFF}", "{Exif}" …, keys of ImagePropertyKeys.h): the
    // file's own metadata, else what LibRaw read of it (make, model, aperture, shutter, ISO).
    ValueMap properties() const;
    // The file's EXIF orientation, 1 to 8; 1 when it has none. The output image is as the
    // sensor stores it, not turned by it.
    int orientation() const;

    // The file's embedded JPEG preview (the largest LibRaw finds), empty when it has none.
    static std::vector<std::uint8_t> embeddedJPEG(const std::filesystem::path& path);

    // Develops the file with the current parameters. None when LibRaw fails.
    std::shared_ptr<const RawFilterOutput> outputImage();

private:
    struct Impl;
    explicit PlatformRawFilter(std::unique_ptr<Impl> impl);
    void applyWhiteBalance();

    std::unique_ptr<Impl> impl_;
    std::string decoderVersion_;
    float scaleFactor_ = 1.0f;
    float exposure_ = 0.0f;
    float temperature_ = 0.0f;
    float tint_ = 0.0f;
    bool whiteBalanceSet_ = false;
    float noiseReduction_ = 0.0f;
};

// A developed image of the filter: linear extended-range sRGB (white at 1.0, highlights that
// LibRaw recovered above it), scaled to the filter's scale factor.
class RawFilterOutput {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    // Writes the image as RGBA half floats (alpha 1), `rowBytes` apart, into `pixels`, which
    // holds height() rows of at least width() × 8 bytes.
    void render(void* pixels, std::size_t rowBytes) const;

    // Internal: made by PlatformRawFilter::outputImage.
    RawFilterOutput(std::vector<std::uint16_t> rgb16, int sourceWidth, int sourceHeight, int width, int height,
                    float gain);

private:
    std::vector<std::uint16_t> rgb16_;  // sourceWidth × sourceHeight × 3, 0 … 65535
    int sourceWidth_ = 0, sourceHeight_ = 0;
    int width_ = 0, height_ = 0;
    float gain_ = 1.0f;  // the value of sample 65535
};

}  // namespace vt::platform
