// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/SensorDevelop.h"

#include <algorithm>

namespace vt {

// Turns a sensor's black, white and crop fields into the numbers and rectangles the develop paths
// work with. One scale, taken from the first black level, serves the whole sensor, while the row
// levels subtract each sample's own black before applying it. Both crop functions work relative to
// the active area, but an unusable crop gives the whole area at full size and nothing at
// superpixel size.
float rescaleFactor(const RawSensorData& sensor) {
    const float black = sensor.black.first(sensor.layout == SensorLayout::Bayer2x2 ? sensor.cfaLevelIndex[0] : 0);
    return 1.0f / std::max(sensor.white - black, 1.0f);
}

void fillBayerRowLevels(const RawSensorData& sensor, const DevelopSettings& settings, int32_t y, float* black,
                        float* gain) {
    const float scale = rescaleFactor(sensor);
    const int width = sensor.activeArea.width;
    // Row parity picks the mosaic row: y = 5 gives phase 2, so even columns use entry 2 and odd
    // columns entry 3.
    const size_t phase = size_t(y & 1) * 2;
    float phaseBlack[2];
    float phaseGain[2];
    for (size_t i = 0; i < 2; ++i) {
        phaseBlack[i] = sensor.black.base + sensor.black.perColour[sensor.cfaLevelIndex[phase + i]];
        phaseGain[i] = scale * settings.whiteBalance[sensor.cfa[phase + i]];
    }
    for (int x = 0; x < width; ++x) {
        black[x] = phaseBlack[x & 1];
        gain[x] = phaseGain[x & 1];
    }
    // Added per column because the pattern's period need not be 2.
    if (sensor.black.patternRows > 0) {
        for (int x = 0; x < width; ++x) {
            black[x] += sensor.black.patternAt(y, x);
        }
    }
}

RawRect fullDefaultCrop(const RawSensorData& sensor) {
    const RawRect& area = sensor.activeArea;
    const RawRect whole{0, 0, area.width, area.height};
    if (!sensor.defaultCrop) {
        return whole;
    }
    const RawRect& crop = *sensor.defaultCrop;
    // 64-bit, so neither the subtraction nor the end sums below can overflow.
    const int64_t x = int64_t(crop.x) - area.x;
    const int64_t y = int64_t(crop.y) - area.y;
    if (x < 0 || y < 0 || crop.width <= 0 || crop.height <= 0 || x + crop.width > area.width ||
        y + crop.height > area.height) {
        return whole;
    }
    return RawRect{int32_t(x), int32_t(y), crop.width, crop.height};
}

std::optional<RawRect> superpixelDefaultCrop(const RawSensorData& sensor, int32_t width, int32_t height) {
    const RawRect& area = sensor.activeArea;
    RawRect crop;
    if (sensor.defaultCrop) {
        const RawRect& c = *sensor.defaultCrop;
        if (c.x < area.x || c.y < area.y || c.width > area.width || c.height > area.height) {
            return std::nullopt;
        }
        crop = RawRect{c.x - area.x, c.y - area.y, c.width, c.height};
    } else {
        crop = RawRect{0, 0, area.width, area.height};
    }
    // Origin and size round down separately: offset 5, width 101 becomes 2 and 50.
    crop = RawRect{crop.x / 2, crop.y / 2, crop.width / 2, crop.height / 2};
    if (crop.width <= 0 || crop.height <= 0 || int64_t(crop.x) + crop.width > width ||
        int64_t(crop.y) + crop.height > height) {
        return std::nullopt;
    }
    return crop;
}

}  // namespace vt
