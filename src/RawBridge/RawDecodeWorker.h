// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/FloatBuffer.h"
#include "RawBridge/RawMetadata.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vt {

// What one decode delivers: the fields of a RawBridgeImage with the pixels still owned
// here. Pixels are linear sRGB primaries, white-balanced, oriented for display.
struct RawDecodeResult {
    int32_t width = 0;
    int32_t height = 0;
    FloatBuffer pixels;  // width * height * 3
    uint32_t orientation = 1;
    float iso = 0;
    float exposureTime = 0;
    float fNumber = 0;
    float focalLength = 0;
    std::array<float, 3> wbMultipliers{1, 1, 1};
    char make[64] = {};
    char model[64] = {};
};

// Decodes a camera RAW file into float RGB that keeps highlights above the sensor's
// white level, at full or (about) half size. Nothing when the file cannot be opened or
// decoded. At half size, `longEdge` (when positive) lets a Bayer sensor be binned further,
// down to the smallest size whose long side still has that many pixels. May throw on size
// overflows and allocation failures; the bridge's guard turns those into null.
std::optional<RawDecodeResult> decode_raw_image(const std::string& path, bool halfRequested);

// Requests up to this long edge are always served by the half-size decode.
inline constexpr int kHalfSizeAlwaysServes = 1200;

// One open and one unpack for a request of `longEdge` pixels: the half-size decode when
// the request is at most kHalfSizeAlwaysServes or the half size is at least as long,
// else the full size (and the half size when the full develop fails). The same pixels
// as the matching decode_raw_image call, unless `binBelowHalf`: then a Bayer sensor's half
// size is binned further, down to the smallest size still at least `longEdge` long.
// Takes a full-size develop band by band instead of as one float image. `begin` gets the
// develop's size before orientation and the orientation (1..8) its rows are to be turned
// by, before any rows; false declines, and the pixels come as usual. `rows` gets rows
// [first, first + count) before orientation, width * 3 floats each with the values the
// float image would hold; it is called from several threads at once for disjoint rows and
// must not throw.
struct FullSizeRows {
    std::function<bool(int32_t width, int32_t height, uint32_t orientation)> begin;
    std::function<void(int32_t first, int32_t count, const float* rgb)> rows;
};

// With `fullSizeRows`, a plain Bayer sensor's full size goes there when it accepts it,
// and the result has its oriented size but no pixels.
std::optional<RawDecodeResult> decode_raw_image_for_long_edge(const std::string& path, int longEdge,
                                                              bool binBelowHalf = false,
                                                              const FullSizeRows* fullSizeRows = nullptr);

// The metadata fields of a result from what was read (defaults when nothing was).
void fillMetadataFields(const std::optional<RawMetadata>& metadata, RawDecodeResult& result);

// The camera's as-shot coefficients as reported: 1, 1, 1 unless all three are usable.
std::array<float, 3> reportedWbMultipliers(const std::array<float, 3>& coefficients);

}  // namespace vt
