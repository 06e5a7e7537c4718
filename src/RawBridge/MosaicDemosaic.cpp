// SPDX-License-Identifier: GPL-3.0-or-later
// Full-resolution develop in float of the colour filter arrays that are not a 2 x 2 Bayer
// mosaic: X-Trans (6 x 6, three colours) and four-colour 2 x 2 mosaics. Nothing is clipped:
// samples above the white level keep their values through every step.
//
// X-Trans: every 3 x 3 window of its pattern holds all three colours and every red or blue
// site has a green site beside it. Green is interpolated first from the green sites of the
// 3 x 3 window; red and blue then follow as green plus the mean colour difference of their
// own sites in that window, so flat colours come back exactly and edges keep green's
// detail. Four-colour: each colour is the weighted mean of its sites in the 3 x 3 window
// (every 2 x 2 block holds all four), then a 3 x 4 matrix takes the result to sRGB.
// Half size has no 2 x 2 cell to bin for X-Trans: each output pixel takes the mean of every
// colour's sites in the 4 x 4 window centred on its 2 x 2 block, which holds all colours.
#include "RawBridge/ParallelRows.h"
#include "RawBridge/SensorDevelop.h"

#include <algorithm>
#include <vector>

namespace vt {

namespace {

// Weights of the 3 x 3 window: the four nearest sites count twice.
inline float windowWeight(int dy, int dx) { return dy == 0 || dx == 0 ? 2.0f : 1.0f; }

// The colour of every site of the active area's width, per row of the mosaic.
std::vector<std::vector<uint8_t>> mosaicColourRows(const RawSensorData& sensor) {
    std::vector<std::vector<uint8_t>> rows(size_t(sensor.mosaicRows));
    for (int r = 0; r < sensor.mosaicRows; ++r) {
        rows[size_t(r)].resize(size_t(sensor.activeArea.width));
        for (int x = 0; x < sensor.activeArea.width; ++x)
            rows[size_t(r)][size_t(x)] =
                sensor.mosaic[size_t(r) * size_t(sensor.mosaicCols) + size_t(x % sensor.mosaicCols)];
    }
    return rows;
}

class MosaicPlanes {
public:
    MosaicPlanes(const RawSensorData& sensor, const DevelopSettings& settings)
        : width_(sensor.activeArea.width), height_(sensor.activeArea.height),
          samples_(size_t(width_) * size_t(height_)), colourRows_(mosaicColourRows(sensor)) {
        const float scale = rescaleFactor(sensor);
        const RawRect& area = sensor.activeArea;
        parallelRows(height_, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const uint16_t* in = sensor.samples + size_t(area.y + y) * sensor.rowPitch + size_t(area.x);
                const uint8_t* colours = colourRow(y);
                float* out = samples_.data() + size_t(y) * size_t(width_);
                for (int x = 0; x < width_; ++x) {
                    const int c = colours[x];
                    const float black =
                        sensor.black.base + sensor.black.perColour[size_t(c)] + sensor.black.patternAt(y, x);
                    out[x] = (float(in[x]) - black) * scale * settings.mosaicWhiteBalance[size_t(c)];
                }
            }
        });
    }

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* colourRow(int y) const { return colourRows_[size_t(y) % colourRows_.size()].data(); }
    float at(int y, int x) const { return samples_[size_t(y) * size_t(width_) + size_t(x)]; }

    // Weighted mean of `value(y, x)` over the sites of colour `c` in the window of the given
    // radius around (y, x), the centre excluded; false when the window holds none.
    template <typename Value>
    bool windowMean(int y, int x, int c, int radius, const Value& value, float& mean) const {
        float sum = 0.0f;
        float weights = 0.0f;
        for (int dy = -radius; dy <= radius; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= height_) continue;
            const uint8_t* colours = colourRow(yy);
            for (int dx = -radius; dx <= radius; ++dx) {
                const int xx = x + dx;
                if ((dy == 0 && dx == 0) || xx < 0 || xx >= width_ || colours[xx] != c) continue;
                const float w = radius == 1 ? windowWeight(dy, dx) : 1.0f;
                sum += w * value(yy, xx);
                weights += w;
            }
        }
        if (weights == 0.0f) return false;
        mean = sum / weights;
        return true;
    }

private:
    int width_;
    int height_;
    std::vector<float> samples_;
    std::vector<std::vector<uint8_t>> colourRows_;
};

// The same values as MosaicPlanes, computed from the sensor at each read: the half size
// reads a sample about four times, cheaper than writing and reading a full-size plane.
class MosaicSamples {
public:
    MosaicSamples(const RawSensorData& sensor, const DevelopSettings& settings)
        : sensor_(sensor), scale_(rescaleFactor(sensor)), colourRows_(mosaicColourRows(sensor)) {
        for (size_t c = 0; c < 4; ++c) {
            black_[c] = sensor.black.base + sensor.black.perColour[c];
            gain_[c] = settings.mosaicWhiteBalance[c];
        }
    }
    int width() const { return sensor_.activeArea.width; }
    int height() const { return sensor_.activeArea.height; }
    const uint8_t* colourRow(int y) const { return colourRows_[size_t(y) % colourRows_.size()].data(); }
    float at(int y, int x) const {
        const size_t c = colourRow(y)[x];
        const float black = black_[c] + sensor_.black.patternAt(y, x);
        const RawRect& area = sensor_.activeArea;
        const uint16_t* row = sensor_.samples + size_t(area.y + y) * sensor_.rowPitch + size_t(area.x);
        return (float(row[x]) - black) * scale_ * gain_[c];
    }

private:
    const RawSensorData& sensor_;
    float scale_;
    float black_[4];
    float gain_[4];
    std::vector<std::vector<uint8_t>> colourRows_;
};

// White-balanced camera colours to the output: the 3 x 3 matrix, or the 3 x 4 one.
inline void toOutput(const DevelopSettings& settings, const float* v, float* out) {
    if (settings.fourColourToOutput) {
        const std::array<float, 12>& m = *settings.fourColourToOutput;
        for (size_t o = 0; o < 3; ++o)
            out[o] = ((m[o * 4] * v[0] + m[o * 4 + 1] * v[1]) + m[o * 4 + 2] * v[2]) + m[o * 4 + 3] * v[3];
    } else {
        applyMatrix(settings.cameraToOutput, v[0], v[1], v[2], out);
    }
}

using namespace sensor_channel;

// A three-channel image of the crop's size, rows in parallel: `pixel(y, x, out)` writes the
// pixel at (y, x) of the picture the crop is cut from.
template <typename Pixel>
FloatImage developCrop(const RawRect& crop, const Pixel& pixel) {
    FloatImage image;
    image.width = crop.width;
    image.height = crop.height;
    image.channels = 3;
    image.samples = FloatBuffer(size_t(crop.width) * size_t(crop.height) * 3);
    parallelRows(crop.height, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            float* out = image.samples.data() + size_t(row) * size_t(crop.width) * 3;
            for (int col = 0; col < crop.width; ++col) pixel(crop.y + row, crop.x + col, out + size_t(col) * 3);
        }
    });
    return image;
}

template <typename Value>
float meanAround(const MosaicPlanes& planes, int y, int x, int c, const Value& value, float fallback) {
    float mean = fallback;
    if (!planes.windowMean(y, x, c, 1, value, mean)) planes.windowMean(y, x, c, 2, value, mean);
    return mean;
}

std::optional<FloatImage> developXTrans(const RawSensorData& sensor, const DevelopSettings& settings) {
    const MosaicPlanes planes(sensor, settings);
    const int width = planes.width();
    const int height = planes.height();
    const auto mosaic = [&](int y, int x) { return planes.at(y, x); };

    std::vector<float> green(size_t(width) * size_t(height));
    parallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* colours = planes.colourRow(y);
            for (int x = 0; x < width; ++x)
                green[size_t(y) * size_t(width) + size_t(x)] =
                    colours[x] == kGreen ? planes.at(y, x) : meanAround(planes, y, x, kGreen, mosaic, planes.at(y, x));
        }
    });
    const auto difference = [&](int y, int x) { return planes.at(y, x) - green[size_t(y) * size_t(width) + size_t(x)]; };

    return developCrop(fullDefaultCrop(sensor), [&](int y, int x, float* out) {
        const int colour = planes.colourRow(y)[x];
        const float g = green[size_t(y) * size_t(width) + size_t(x)];
        float rgb[4] = {0, g, 0, 0};
        for (int c : {kRed, kBlue})
            rgb[c] = colour == c ? planes.at(y, x) : g + meanAround(planes, y, x, c, difference, 0.0f);
        toOutput(settings, rgb, out);
    });
}

std::optional<FloatImage> developFourColour(const RawSensorData& sensor, const DevelopSettings& settings) {
    const MosaicPlanes planes(sensor, settings);
    const auto mosaic = [&](int y, int x) { return planes.at(y, x); };

    return developCrop(fullDefaultCrop(sensor), [&](int y, int x, float* out) {
        const int colour = planes.colourRow(y)[x];
        float v[4];
        for (int c = 0; c < 4; ++c) v[c] = colour == c ? planes.at(y, x) : meanAround(planes, y, x, c, mosaic, 0.0f);
        toOutput(settings, v, out);
    });
}

bool validMosaic(const RawSensorData& sensor, const DevelopSettings& settings) {
    if (sensor.samples == nullptr || sensor.rotated || sensor.mosaicRows <= 0 || sensor.mosaicCols <= 0 ||
        size_t(sensor.mosaicRows) * size_t(sensor.mosaicCols) > sensor.mosaic.size() || sensor.samplesPerPixel != 1 ||
        sensor.activeArea.width <= 0 || sensor.activeArea.height <= 0) {
        return false;
    }
    return sensor.layout == SensorLayout::XTrans ||
           (sensor.layout == SensorLayout::FourColour && settings.fourColourToOutput);
}

}  // namespace

std::optional<FloatImage> developMosaicHalf(const RawSensorData& sensor, const DevelopSettings& settings) {
    if (!validMosaic(sensor, settings)) {
        return std::nullopt;
    }
    const int32_t halfWidth = sensor.activeArea.width / 2;
    const int32_t halfHeight = sensor.activeArea.height / 2;
    if (halfWidth <= 0 || halfHeight <= 0) {
        return std::nullopt;
    }
    const RawRect crop =
        superpixelDefaultCrop(sensor, halfWidth, halfHeight).value_or(RawRect{0, 0, halfWidth, halfHeight});
    const MosaicSamples planes(sensor, settings);
    const int width = planes.width();
    const int height = planes.height();

    return developCrop(crop, [&](int halfY, int halfX, float* out) {
        const int top = 2 * halfY - 1;
        const int left = 2 * halfX - 1;
        float sum[4] = {0, 0, 0, 0};
        float count[4] = {0, 0, 0, 0};
        for (int y = std::max(top, 0); y < std::min(top + 4, height); ++y) {
            const uint8_t* colours = planes.colourRow(y);
            for (int x = std::max(left, 0); x < std::min(left + 4, width); ++x) {
                sum[colours[x]] += planes.at(y, x);
                count[colours[x]] += 1.0f;
            }
        }
        float v[4];
        for (size_t c = 0; c < 4; ++c) v[c] = count[c] > 0 ? sum[c] / count[c] : 0.0f;
        toOutput(settings, v, out);
    });
}

std::optional<FloatImage> developMosaicFull(const RawSensorData& sensor, const DevelopSettings& settings) {
    if (!validMosaic(sensor, settings)) {
        return std::nullopt;
    }
    switch (sensor.layout) {
    case SensorLayout::XTrans: return developXTrans(sensor, settings);
    case SensorLayout::FourColour: return developFourColour(sensor, settings);
    default: return std::nullopt;
    }
}

}  // namespace vt
