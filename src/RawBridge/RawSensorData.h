// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt {

struct RawRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// How the sensor samples are arranged; all but Other are developed by our own float
// pipeline, Other goes through the decoder's 16-bit processing.
enum class SensorLayout {
    Bayer2x2,    // one sample per pixel under a 2 x 2 R/G/B mosaic with diagonal greens
    LinearRgb,   // three (or four, the last unused) samples per pixel, already RGB
    Monochrome,  // one sample per pixel, no colour filter
    XTrans,      // one sample per pixel under a 6 x 6 R/G/B array
    FourColour,  // one sample per pixel under a 2 x 2 array of four colours
    Other,       // rotated or non-square-pixel sensors, ...
};

// A colour matrix from CIE XYZ to camera RGB, row-major: 9 values for a three-colour
// camera, 12 for a four-colour one. `illuminant` is the EXIF LightSource code.
struct IlluminantMatrix {
    int illuminant = 0;
    std::vector<float> values;
};

// Black level of a sample: base + perColour[colour] + pattern[(y % rows) * cols + x % cols],
// positions counted from the active area's origin.
struct BlackLevels {
    float base = 0;
    std::array<float, 4> perColour{};
    int patternRows = 0;
    int patternCols = 0;
    std::vector<float> pattern;

    float patternAt(int y, int x) const {
        return patternRows > 0 ? pattern[size_t(y % patternRows) * size_t(patternCols) + size_t(x % patternCols)]
                               : 0.0f;
    }
    // The first entry of the level list: what a single-valued black would be.
    float first(int firstColour) const { return base + perColour[size_t(firstColour)] + patternAt(0, 0); }
};

// The unpacked sensor data and everything the develop needs to know about it. The
// samples belong to the decoder that produced this and live as long as it does.
struct RawSensorData {
    const uint16_t* samples = nullptr;
    size_t rowPitch = 0;  // in uint16 values
    int32_t rawWidth = 0;
    int32_t rawHeight = 0;
    int32_t samplesPerPixel = 1;

    SensorLayout layout = SensorLayout::Other;
    // For Bayer2x2: the colour (0 R, 1 G, 2 B) at phase (y & 1) * 2 + (x & 1), and the
    // decoder's own colour index there (which may tell the two greens apart) for blacks.
    std::array<uint8_t, 4> cfa{};
    std::array<uint8_t, 4> cfaLevelIndex{};
    // For XTrans and FourColour: the colour (the decoder's index, 0 to 3) at
    // (y % mosaicRows) * mosaicCols + x % mosaicCols, positions from the active area's origin.
    int mosaicRows = 0;
    int mosaicCols = 0;
    std::array<uint8_t, 36> mosaic{};

    RawRect activeArea;                 // sensor coordinates; the whole sensor when unknown
    std::optional<RawRect> defaultCrop;  // sensor coordinates
    bool rotated = false;                // 45-degree sensor layouts

    BlackLevels black;
    float white = 65535.0f;

    // The camera's as-shot coefficients for R, G, B normalised to green; a NaN first
    // coefficient means the file gives none.
    std::array<float, 3> wbCoefficients{};
    // For FourColour: the as-shot coefficients of the four colours, the smallest 1; NaN first
    // when the file gives none.
    std::array<float, 4> fourColourWb{};
    std::vector<IlluminantMatrix> colourMatrices;
};

}  // namespace vt
