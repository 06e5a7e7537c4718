// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/ParallelRows.h"
#include "RawBridge/SensorDevelop.h"

#include <algorithm>
#include <vector>

namespace vt {

namespace {

// Sums of 65535 over bin^2 cells stay within 32 bits up to this bin.
constexpr int kMaxBin = 256;

// The superpixel grid of the active area, cut to its default crop.
std::optional<RawRect> superpixelCrop(const RawSensorData& sensor) {
    // Cells pair up rows and columns of samples, so only an upright Bayer mosaic has this grid.
    // Both functions below ask here: for other sensors binForLongEdge answers 1 and developBinned
    // refuses a bin above 1.
    if (sensor.samples == nullptr || sensor.layout != SensorLayout::Bayer2x2 || sensor.rotated) {
        return std::nullopt;
    }
    // Integer halves drop an odd last column or row: an area 6001 samples wide has 3000 cells.
    const int32_t cellsWide = sensor.activeArea.width / 2;
    const int32_t cellsHigh = sensor.activeArea.height / 2;
    if (cellsWide <= 0 || cellsHigh <= 0) {
        return std::nullopt;
    }
    // The rectangle counts cells from the active area's origin, not samples, so it is doubled
    // wherever samples are addressed.
    return superpixelDefaultCrop(sensor, cellsWide, cellsHigh).value_or(RawRect{0, 0, cellsWide, cellsHigh});
}

}  // namespace

// Picks the largest bin that keeps the output's long edge at or above longEdge. A crop of 3000 x
// 2000 cells gives bin 2 for 1100 (1500 pixels) and bin 3 for 1000.
int binForLongEdge(const RawSensorData& sensor, int longEdge) {
    const std::optional<RawRect> crop = superpixelCrop(sensor);
    if (!crop || longEdge <= 0) {
        return 1;
    }
    const int32_t longer = std::max(crop->width, crop->height);
    const int32_t shorter = std::min(crop->width, crop->height);
    // Limiting by the shorter side leaves at least one output row and column. A target above the
    // crop's size divides to 0 and is raised to 1, and the upper limit is the one developBinned
    // accepts.
    return int(std::clamp<int32_t>(std::min(longer / longEdge, shorter), 1, kMaxBin));
}

std::optional<FloatImage> developBinned(const RawSensorData& sensor, const DevelopSettings& settings, int bin) {
    if (bin <= 1) {
        return developSuperpixel(sensor, settings);
    }
    const std::optional<RawRect> crop = superpixelCrop(sensor);
    if (!crop || bin > kMaxBin) {
        return std::nullopt;
    }
    // Cells that do not fill a whole block are left out at the right and bottom: 3001 cells at bin
    // 4 make 750 pixels and the last cell is unused.
    const int32_t width = crop->width / bin;
    const int32_t height = crop->height / bin;
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }

    const RawRect& area = sensor.activeArea;
    const float scale = rescaleFactor(sensor);
    // Black is looked up through cfaLevelIndex and colour through cfa, so the two greens can have
    // different black levels and still add into one channel.
    double phaseBlack[4];
    for (size_t phase = 0; phase < 4; ++phase) {
        phaseBlack[phase] = double(sensor.black.base) + double(sensor.black.perColour[sensor.cfaLevelIndex[phase]]);
    }
    const bool hasPattern = sensor.black.patternRows > 0;
    // Also the number of samples behind each phase's sum. At bin 4 that is 16, so green adds up 32
    // samples and its weight of 0.5 / 16 averages them.
    const double cells = double(bin) * double(bin);
    // Each colour's mean over the block: red and blue have one sample per cell, green two.
    const double colourWeight[3] = {double(settings.whiteBalance[0]) / cells,
                                    0.5 * double(settings.whiteBalance[1]) / cells,
                                    double(settings.whiteBalance[2]) / cells};

    FloatImage image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.samples = FloatBuffer(size_t(width) * size_t(height) * 3);

    const int patternRows = sensor.black.patternRows;
    const int patternCols = hasPattern ? std::max(sensor.black.patternCols, 1) : 1;
    // Each call gets its own scratch buffers and writes only the output rows from begin to end, so
    // calls on separate ranges share nothing they modify.
    parallelRows(height, [&](int begin, int end) {
        // Per output pixel, the integer sums of its samples by phase: [x * 4 + phase].
        std::vector<uint32_t> sums(size_t(width) * 4);
        // With a black pattern: the pattern summed over the block's rows of each parity,
        // per pattern column ([parity * cols + column]), then per pixel and phase.
        std::vector<double> rowPattern(hasPattern ? size_t(2 * patternCols) : 0);
        std::vector<double> patternSums(hasPattern ? size_t(width) * 4 : 0);
        for (int row = begin; row < end; ++row) {
            std::fill(sums.begin(), sums.end(), 0u);
            // Always even, so the parity of dy is the row's place within its cell.
            const int firstY = 2 * (crop->y + row * bin);
            for (int dy = 0; dy < 2 * bin; ++dy) {
                const int y = firstY + dy;
                // Phases number the cell row by row: 0 and 1 on its upper row, 2 and 3 on its
                // lower one.
                const size_t phaseRow = size_t(dy & 1) * 2;
                const uint16_t* in =
                    sensor.samples + size_t(area.y + y) * sensor.rowPitch + size_t(area.x) + 2 * size_t(crop->x);
                for (int32_t col = 0; col < width; ++col) {
                    const uint16_t* block = in + size_t(col) * size_t(bin) * 2;
                    uint32_t even = 0;
                    uint32_t odd = 0;
                    for (int cell = 0; cell < bin; ++cell) {
                        even += block[2 * cell];
                        odd += block[2 * cell + 1];
                    }
                    sums[size_t(col) * 4 + phaseRow] += even;
                    sums[size_t(col) * 4 + phaseRow + 1] += odd;
                }
            }
            // The pattern's row part is the same for every pixel of an output row, so it is summed
            // once here and then only spread over the columns.
            if (hasPattern) {
                std::fill(rowPattern.begin(), rowPattern.end(), 0.0);
                for (int dy = 0; dy < 2 * bin; ++dy) {
                    // The pattern repeats from the active area's origin, so area.y is part of the
                    // sample address but not of this index.
                    const float* values =
                        sensor.black.pattern.data() + size_t((firstY + dy) % patternRows) * size_t(patternCols);
                    for (int column = 0; column < patternCols; ++column) {
                        rowPattern[size_t((dy & 1) * patternCols + column)] += double(values[column]);
                    }
                }
                std::fill(patternSums.begin(), patternSums.end(), 0.0);
                for (int32_t col = 0; col < width; ++col) {
                    const int firstX = 2 * (crop->x + col * bin);
                    for (int dx = 0; dx < 2 * bin; ++dx) {
                        // With 3 pattern columns, sample column 4 uses pattern column 1. Each
                        // phase collects bin * bin pattern values, as many as it has samples.
                        const int column = (firstX + dx) % patternCols;
                        patternSums[size_t(col) * 4 + size_t(dx & 1)] += rowPattern[size_t(column)];
                        patternSums[size_t(col) * 4 + 2 + size_t(dx & 1)] += rowPattern[size_t(patternCols + column)];
                    }
                }
            }
            float* out = image.samples.data() + size_t(row) * size_t(width) * 3;
            for (int32_t col = 0; col < width; ++col) {
                double colour[3] = {0, 0, 0};
                for (size_t phase = 0; phase < 4; ++phase) {
                    const size_t i = size_t(col) * 4 + phase;
                    // Black comes off the whole sum, so it is taken once per cell. Doubles hold
                    // the 32-bit sums exactly, which floats could not, and levels below black stay
                    // negative.
                    double level = double(sums[i]) - phaseBlack[phase] * cells;
                    if (hasPattern) {
                        level -= patternSums[i];
                    }
                    colour[sensor.cfa[phase]] += level;
                }
                applyMatrix(settings.cameraToOutput, float(colour[0] * colourWeight[0] * scale),
                            float(colour[1] * colourWeight[1] * scale), float(colour[2] * colourWeight[2] * scale),
                            out + size_t(col) * 3);
            }
        }
    });
    return image;
}

}  // namespace vt
