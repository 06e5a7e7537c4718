// SPDX-License-Identifier: GPL-3.0-or-later
// Full-resolution develop of a Bayer mosaic in float. The demosaic is Malvar-He-Cutler:
// bilinear interpolation corrected by the local Laplacian of the sample's own channel,
// 5 x 5 linear kernels that keep flat areas exact, need no thresholds and handle values
// far above white. White balance is applied to the mosaic first, so that neutral detail
// looks the same in every channel to the kernels.
#include "RawBridge/ParallelRows.h"
#include "RawBridge/SensorDevelop.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace vt {

namespace {

// Mirrors an index into [0, n) without repeating the edge; keeps its parity, and with it
// the mosaic colour, for n >= 2.
inline int reflect(int i, int n) {
    if (n == 1) {
        return 0;
    }
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0) {
        i += period;
    }
    return i < n ? i : period - i;
}

struct Window {
    const float* m2;  // row y - 2
    const float* m1;
    const float* c;
    const float* p1;
    const float* p2;  // row y + 2
};

using namespace sensor_channel;

// One pixel at column x with its neighbours' column indices (already mirrored at edges).
inline void interpolate(const Window& w, int xm2, int xm1, int x, int xp1, int xp2, int colour, bool redInRow,
                        float* rgb) {
    const float c = w.c[x];
    const float diagonal = (w.m1[xm1] + w.m1[xp1]) + (w.p1[xm1] + w.p1[xp1]);
    if (colour == kGreen) {
        const float alongRow = (5.0f * c + 4.0f * (w.c[xm1] + w.c[xp1]) - (w.c[xm2] + w.c[xp2]) - diagonal +
                                0.5f * (w.m2[x] + w.p2[x])) * 0.125f;
        const float alongColumn = (5.0f * c + 4.0f * (w.m1[x] + w.p1[x]) - (w.m2[x] + w.p2[x]) - diagonal +
                                   0.5f * (w.c[xm2] + w.c[xp2])) * 0.125f;
        rgb[kGreen] = c;
        rgb[kRed] = redInRow ? alongRow : alongColumn;
        rgb[kBlue] = redInRow ? alongColumn : alongRow;
        return;
    }
    const float cross = (w.m1[x] + w.p1[x]) + (w.c[xm1] + w.c[xp1]);
    const float far = (w.m2[x] + w.p2[x]) + (w.c[xm2] + w.c[xp2]);
    const float green = (4.0f * c + 2.0f * cross - far) * 0.125f;
    const float opposite = (6.0f * c + 2.0f * diagonal - 1.5f * far) * 0.125f;
    rgb[kGreen] = green;
    rgb[colour] = c;
    rgb[colour == kRed ? kBlue : kRed] = opposite;
}

// Rescaled, white-balanced rows of the active area for one band of output rows: the
// five rows around the current one, each computed once from the sensor data. Rows of
// any five consecutive indices fall into distinct slots.
class MosaicRows {
public:
    MosaicRows(const RawSensorData& sensor, const DevelopSettings& settings)
        : sensor_(sensor), settings_(settings), width_(sensor.activeArea.width),
          storage_(size_t(width_) * kSlots), black_(size_t(width_)), gain_(size_t(width_)) {
        keys_.fill(-1);
    }

    const float* row(int y) {
        const size_t slot = size_t(y % kSlots);
        float* out = storage_.data() + slot * size_t(width_);
        if (keys_[slot] != y) {
            fillBayerRowLevels(sensor_, settings_, y, black_.data(), gain_.data());
            const RawRect& area = sensor_.activeArea;
            const uint16_t* in = sensor_.samples + size_t(area.y + y) * sensor_.rowPitch + size_t(area.x);
            const float* black = black_.data();
            const float* gain = gain_.data();
            for (int x = 0; x < width_; ++x) {
                out[x] = (float(in[x]) - black[x]) * gain[x];
            }
            keys_[slot] = y;
        }
        return out;
    }

private:
    static constexpr int kSlots = 5;
    const RawSensorData& sensor_;
    const DevelopSettings& settings_;
    int width_;
    std::vector<float> storage_;
    std::vector<float> black_;
    std::vector<float> gain_;
    std::array<int, kSlots> keys_{};
};

// One output row of the default crop (`row` counts from the crop's top), RGB into `out`.
void developBayerRow(const RawSensorData& sensor, const DevelopSettings& settings, const RawRect& crop,
                     MosaicRows& mosaic, int row, float* out) {
    const int width = sensor.activeArea.width;
    const int height = sensor.activeArea.height;
    const Matrix3& toOutput = settings.cameraToOutput;
    const int y = crop.y + row;
    const Window window{mosaic.row(reflect(y - 2, height)), mosaic.row(reflect(y - 1, height)), mosaic.row(y),
                        mosaic.row(reflect(y + 1, height)), mosaic.row(reflect(y + 2, height))};
    const int evenColour = sensor.cfa[size_t(y & 1) * 2];
    const int oddColour = sensor.cfa[size_t(y & 1) * 2 + 1];
    const bool redInRow = evenColour == kRed || oddColour == kRed;

    auto emit = [&](int x, int xm2, int xm1, int xp1, int xp2) {
        float rgb[3];
        interpolate(window, xm2, xm1, x, xp1, xp2, (x & 1) ? oddColour : evenColour, redInRow, rgb);
        applyMatrix(toOutput, rgb[0], rgb[1], rgb[2], out + size_t(x - crop.x) * 3);
    };
    auto emitAtEdge = [&](int x) {
        emit(x, reflect(x - 2, width), reflect(x - 1, width), reflect(x + 1, width), reflect(x + 2, width));
    };

    const int first = crop.x;
    const int last = crop.x + crop.width;  // exclusive
    const int interiorBegin = first > 2 ? first : 2;
    const int interiorEnd = last < width - 2 ? last : width - 2;
    int x = first;
    for (; x < last && x < interiorBegin; ++x) {
        emitAtEdge(x);
    }
    for (; x < interiorEnd; ++x) {
        emit(x, x - 2, x - 1, x + 1, x + 2);
    }
    for (; x < last; ++x) {
        emitAtEdge(x);
    }
}

}  // namespace

std::optional<FloatImage> developBayerFull(const RawSensorData& sensor, const DevelopSettings& settings) {
    const RawRect crop = fullDefaultCrop(sensor);
    FloatImage image;
    image.width = crop.width;
    image.height = crop.height;
    image.channels = 3;
    image.samples = FloatBuffer(size_t(crop.width) * size_t(crop.height) * 3);
    parallelRows(crop.height, [&](int begin, int end) {
        MosaicRows mosaic(sensor, settings);
        for (int row = begin; row < end; ++row) {
            developBayerRow(sensor, settings, crop, mosaic, row, image.samples.data() + size_t(row) * size_t(crop.width) * 3);
        }
    });
    return image;
}

void developBayerFullInBands(const RawSensorData& sensor, const DevelopSettings& settings,
                             const std::function<void(int first, int count, float* rgb)>& band) {
    // Few enough rows that a band stays in the core's cache until it is handed on.
    constexpr int kBandRows = 8;
    const RawRect crop = fullDefaultCrop(sensor);
    const size_t rowLength = size_t(crop.width) * 3;
    parallelRows(crop.height, [&](int begin, int end) {
        MosaicRows mosaic(sensor, settings);
        std::vector<float> rows(rowLength * kBandRows);
        for (int first = begin; first < end; first += kBandRows) {
            const int count = std::min(kBandRows, end - first);
            for (int i = 0; i < count; ++i) {
                developBayerRow(sensor, settings, crop, mosaic, first + i, rows.data() + size_t(i) * rowLength);
            }
            band(first, count, rows.data());
        }
    });
}

}  // namespace vt
