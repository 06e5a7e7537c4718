// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ParallelRows.h"
#include "RawBridge/SensorDevelop.h"

namespace vt {

std::optional<FloatImage> developSuperpixel(const RawSensorData& sensor, const DevelopSettings& settings) {
    if (sensor.samples == nullptr || sensor.layout != SensorLayout::Bayer2x2 || sensor.rotated) {
        return std::nullopt;
    }
    const RawRect& area = sensor.activeArea;
    const int32_t cellsWide = area.width / 2;
    const int32_t cellsHigh = area.height / 2;
    if (cellsWide <= 0 || cellsHigh <= 0) {
        return std::nullopt;
    }
    const RawRect crop = superpixelDefaultCrop(sensor, cellsWide, cellsHigh).value_or(RawRect{0, 0, cellsWide, cellsHigh});

    // Cells start on even positions of the area, so each of the four samples of a cell
    // has a fixed colour and a fixed per-colour black.
    const float scale = rescaleFactor(sensor);
    float cellBlack[4];
    for (size_t phase = 0; phase < 4; ++phase) {
        cellBlack[phase] = sensor.black.base + sensor.black.perColour[sensor.cfaLevelIndex[phase]];
    }
    const bool hasPattern = sensor.black.patternRows > 0;

    FloatImage image;
    image.width = crop.width;
    image.height = crop.height;
    image.channels = 3;
    image.samples = FloatBuffer(size_t(crop.width) * size_t(crop.height) * 3);

    // The phases of red, the two greens (in phase order) and blue, when the mosaic has one
    // of each red and blue: each colour's sum then takes its samples in phase order, as the
    // general loop adds them.
    int phasesOf[3][2] = {};
    int counts[3] = {0, 0, 0};
    for (int phase = 0; phase < 4; ++phase) {
        const int colour = sensor.cfa[size_t(phase)];
        if (colour < 3 && counts[colour] < 2) phasesOf[colour][counts[colour]] = phase;
        if (colour < 3) ++counts[colour];
    }
    // A black pattern repeating within the 2 x 2 cell adds the same value at each phase:
    // added here once, as the general loop adds it per sample.
    const bool cellPattern = !hasPattern || ((sensor.black.patternRows == 1 || sensor.black.patternRows == 2) &&
                                             (sensor.black.patternCols == 1 || sensor.black.patternCols == 2));
    float plainBlack[4];
    for (int phase = 0; phase < 4; ++phase) {
        plainBlack[phase] = cellBlack[phase];
        if (hasPattern) plainBlack[phase] += sensor.black.patternAt(phase / 2, phase % 2);
    }
    const bool plain = cellPattern && counts[0] == 1 && counts[1] == 2 && counts[2] == 1;
    const int red = phasesOf[0][0], green1 = phasesOf[1][0], green2 = phasesOf[1][1], blue = phasesOf[2][0];
    const float wbRed = settings.whiteBalance[0];
    const float wbGreen = settings.whiteBalance[1];
    const float wbBlue = settings.whiteBalance[2];

    parallelRows(crop.height, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const int y = 2 * (crop.y + row);
            const uint16_t* rows[2] = {
                sensor.samples + size_t(area.y + y) * sensor.rowPitch + size_t(area.x),
                sensor.samples + size_t(area.y + y + 1) * sensor.rowPitch + size_t(area.x),
            };
            float* out = image.samples.data() + size_t(row) * size_t(crop.width) * 3;
            if (plain) {
                const uint16_t* top = rows[0] + 2 * size_t(crop.x);
                const uint16_t* bottom = rows[1] + 2 * size_t(crop.x);
                for (int col = 0; col < crop.width; ++col, top += 2, bottom += 2, out += 3) {
                    const float v[4] = {(float(top[0]) - plainBlack[0]) * scale, (float(top[1]) - plainBlack[1]) * scale,
                                        (float(bottom[0]) - plainBlack[2]) * scale,
                                        (float(bottom[1]) - plainBlack[3]) * scale};
                    const float r = 0.0f + v[red];
                    const float g = (0.0f + v[green1]) + v[green2];
                    const float b = 0.0f + v[blue];
                    applyMatrix(settings.cameraToOutput, r * wbRed, g * 0.5f * wbGreen, b * wbBlue, out);
                }
                continue;
            }
            for (int col = 0; col < crop.width; ++col) {
                const int x = 2 * (crop.x + col);
                float sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const size_t phase = size_t(dy * 2 + dx);
                        float black = cellBlack[phase];
                        if (hasPattern) {
                            black += sensor.black.patternAt(y + dy, x + dx);
                        }
                        sum[sensor.cfa[phase]] += (float(rows[dy][x + dx]) - black) * scale;
                    }
                }
                applyMatrix(settings.cameraToOutput, sum[0] * settings.whiteBalance[0],
                            sum[1] * 0.5f * settings.whiteBalance[1], sum[2] * settings.whiteBalance[2],
                            out + size_t(col) * 3);
            }
        }
    });
    return image;
}

}  // namespace vt
