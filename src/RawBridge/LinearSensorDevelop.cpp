// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ParallelRows.h"
#include "RawBridge/SensorDevelop.h"

namespace vt {

// Develops sensors that need no demosaicing: each output pixel comes from the one sensor pixel at
// its place in the default crop. Black is subtracted and the result scaled; RGB then gets white
// balance and the output matrix, while monochrome stays a single channel without either. Rows are
// written to separate parts of the image, so they can run in parallel.
std::optional<FloatImage> developLinearSensor(const RawSensorData& sensor, const DevelopSettings& settings) {
    const bool grey = sensor.layout == SensorLayout::Monochrome;
    const int inChannels = grey ? 1 : 3;
    if (sensor.samplesPerPixel < inChannels) {
        return std::nullopt;
    }
    const RawRect& area = sensor.activeArea;
    const RawRect crop = fullDefaultCrop(sensor);
    const float scale = rescaleFactor(sensor);
    // Input steps by the stored samples per pixel, not by the channels used: with four stored and
    // three used, the fourth is skipped.
    const size_t stride = size_t(sensor.samplesPerPixel);

    FloatImage image;
    image.width = crop.width;
    image.height = crop.height;
    image.channels = inChannels;
    image.samples = FloatBuffer(size_t(crop.width) * size_t(crop.height) * size_t(inChannels));

    parallelRows(crop.height, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const int y = crop.y + row;
            // The crop is relative to the active area, so both offsets are added to reach the
            // sample; the black pattern below is looked up without the area's offset.
            const uint16_t* in = sensor.samples + size_t(area.y + y) * sensor.rowPitch + size_t(area.x + crop.x) * stride;
            float* out = image.samples.data() + size_t(row) * size_t(crop.width) * size_t(inChannels);
            for (int col = 0; col < crop.width; ++col) {
                const int x = crop.x + col;
                const float pattern = sensor.black.patternAt(y, x);
                float v[3];
                for (int c = 0; c < inChannels; ++c) {
                    const float black = sensor.black.base + sensor.black.perColour[size_t(c)] + pattern;
                    // Nothing is clamped, so samples below black come out negative.
                    v[c] = (float(in[size_t(col) * stride + size_t(c)]) - black) * scale;
                }
                if (grey) {
                    out[col] = v[0];
                } else {
                    applyMatrix(settings.cameraToOutput, v[0] * settings.whiteBalance[0],
                                v[1] * settings.whiteBalance[1], v[2] * settings.whiteBalance[2],
                                out + size_t(col) * 3);
                }
            }
        }
    });
    return image;
}

}  // namespace vt
