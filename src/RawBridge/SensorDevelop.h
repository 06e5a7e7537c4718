// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/ColourCalibration.h"
#include "RawBridge/FloatImage.h"
#include "RawBridge/RawSensorData.h"

#include <array>
#include <functional>
#include <optional>

namespace vt {

// The develop of unpacked sensor data in float, never clipped: samples are rescaled so
// that black is 0 and the white level 1.0 (values above white stay above 1.0), white
// balanced with `whiteBalance`, converted to linear sRGB primaries with
// `cameraToOutput`, and cut to the default crop.
struct DevelopSettings {
    std::array<float, 3> whiteBalance{1, 1, 1};
    Matrix3 cameraToOutput = kIdentity3;
    // X-Trans and four-colour mosaics: the coefficient of each of the decoder's colours
    // (R, G, B, unused for X-Trans), and for four colours the 3 x 4 matrix (row-major) from
    // white-balanced camera colours to linear sRGB.
    std::array<float, 4> mosaicWhiteBalance{1, 1, 1, 1};
    std::optional<std::array<float, 12>> fourColourToOutput;
};

// Full resolution: rescale, demosaic within the active area, crop to it, white balance,
// colour calibration, default crop. Three samples per pixel (one for a monochrome
// sensor). Nothing for a layout this develop does not handle (SensorLayout::Other).
std::optional<FloatImage> developFullSensor(const RawSensorData& sensor, const DevelopSettings& settings);

// Half resolution from 2 x 2 superpixels of a Bayer sensor's active area (one RGB pixel
// per cell, the two greens averaged), then white balance, calibration and the default
// crop halved. Nothing when the sensor is not a plain Bayer mosaic or the area is empty.
std::optional<FloatImage> developSuperpixel(const RawSensorData& sensor, const DevelopSettings& settings);

// Smaller still for small requests: each pixel the mean of bin x bin superpixel cells
// (2 bin x 2 bin samples), coloured as the superpixels are; the superpixel default crop is
// divided by bin, a remainder of cells dropped. bin 1 is developSuperpixel; nothing for
// the sensors it does not handle or a bin above 256 or larger than the crop.
std::optional<FloatImage> developBinned(const RawSensorData& sensor, const DevelopSettings& settings, int bin);

// The largest bin whose result still has a long edge of at least `longEdge` pixels; 1 when
// even the superpixel size is smaller, `longEdge` is not positive or the sensor is not one
// developBinned handles.
int binForLongEdge(const RawSensorData& sensor, int longEdge);

// --- pieces shared by the develop paths -------------------------------------------

// The full develop of a Bayer mosaic (Malvar-He-Cutler demosaic) and of sensors whose
// samples are already RGB or grey.
std::optional<FloatImage> developBayerFull(const RawSensorData& sensor, const DevelopSettings& settings);
// developBayerFull's rows handed to `band` a few at a time instead of filling one image:
// rows [first, first + count) of the result, width * 3 floats each, in a buffer that is
// the callee's to change. Called from several threads at once for disjoint rows.
void developBayerFullInBands(const RawSensorData& sensor, const DevelopSettings& settings,
                             const std::function<void(int first, int count, float* rgb)>& band);
std::optional<FloatImage> developLinearSensor(const RawSensorData& sensor, const DevelopSettings& settings);
// X-Trans and four-colour mosaics, at full and at half size (each output pixel from the
// 4 x 4 window around its 2 x 2 block). Nothing for a four-colour sensor without a matrix.
std::optional<FloatImage> developMosaicFull(const RawSensorData& sensor, const DevelopSettings& settings);
std::optional<FloatImage> developMosaicHalf(const RawSensorData& sensor, const DevelopSettings& settings);

// out = m x (r, g, b)
inline void applyMatrix(const Matrix3& m, float r, float g, float b, float* out) {
    out[0] = m[0] * r + m[1] * g + m[2] * b;
    out[1] = m[3] * r + m[4] * g + m[5] * b;
    out[2] = m[6] * r + m[7] * g + m[8] * b;
}

// 1 / (white - black) with the first black level, at least a range of 1.
float rescaleFactor(const RawSensorData& sensor);

// The default crop made relative to the active area: when the file's crop lies inside
// the area, else the whole area.
RawRect fullDefaultCrop(const RawSensorData& sensor);

// The default crop for a superpixel image of W x H built from the active area: relative
// to the area, halved, rounded down; nothing unless it fits.
std::optional<RawRect> superpixelDefaultCrop(const RawSensorData& sensor, int32_t width, int32_t height);

// Fills black[x] and gain[x] for one row of the active area (row y, columns 0..width-1):
// a sample's rescaled, white-balanced value is (sample - black[x]) * gain[x].
void fillBayerRowLevels(const RawSensorData& sensor, const DevelopSettings& settings, int32_t y, float* black,
                        float* gain);

// Channel indices of a demosaiced RGB pixel.
namespace sensor_channel {
enum : int { kRed = 0, kGreen = 1, kBlue = 2 };
}  // namespace sensor_channel

}  // namespace vt
