// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/FullscreenFrameRasterizer.h"

#include "Platform/Dispatch/BandThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vt {

namespace {

// Rows per piece of work handed to the band pool.
constexpr int kRowsPerBand = 32;

// Round to nearest, as the drawable's unsigned normalised format stores a value.
std::uint8_t unorm8(float value) {
    // Clamping first keeps the cast in range, and adding 0.5 makes the truncating cast round: 0.5
    // becomes 127.5, then 128.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Pixel centres i + 0.5 from `from` (inclusive) to `to` (exclusive), within [0, extent).
void coveredRange(float from, float to, int extent, int& first, int& end) {
    // Pixel i is covered when from <= i + 0.5 < to. From 0.5 to 2.5 gives first 0 and end 2, so
    // pixels 0 and 1; a range starting at 2.5 takes pixel 2, so neighbours never share one. A
    // range wholly outside the extent comes out empty.
    first = std::clamp(int(std::ceil(from - 0.5f)), 0, extent);
    end = std::clamp(int(std::ceil(to - 0.5f)), 0, extent);
}

}  // namespace

void drawFullscreenFrame(const FullscreenFrame& frame, FullscreenDrawable& drawable) {
    // Clear: opaque black.
    static constexpr std::uint8_t kClear[4] = {0, 0, 0, 255};
    // Clearing comes before every early return, so a frame that cannot be drawn leaves black and
    // not the previous picture. The step of 4 relies on the buffer holding whole pixels, as resize
    // makes it.
    for (std::size_t i = 0; i < drawable.bgra.size(); i += 4) std::memcpy(drawable.bgra.data() + i, kClear, 4);
    if (!frame.texture || drawable.width < 1 || drawable.height < 1) return;
    const CPUTexture& texture = *frame.texture;
    // The sampling below reads four bytes per texel in RGBA order, so any other format stops here.
    if (texture.format() != PixelFormat::rgba8 || texture.width() < 1 || texture.height() < 1) return;

    FullscreenVertexOut corners[4];
    for (std::uint32_t i = 0; i < 4; ++i) corners[i] = fullscreenVertexShader(frame.vertices.data(), i);
    // Viewport transform: clip x -1..1 to 0..width, clip y 1..-1 to row 0..height.
    const float W = float(drawable.width);
    const float H = float(drawable.height);
    const auto toX = [W](float clip) { return (clip + 1.0f) * 0.5f * W; };
    const auto toY = [H](float clip) { return (1.0f - clip) * 0.5f * H; };
    // Vertex 0 is the bottom-left corner, 1 bottom-right, 2 top-left, 3 top-right.
    const float left = toX(corners[0].position[0]);
    const float right = toX(corners[1].position[0]);
    const float top = toY(corners[2].position[1]);
    const float bottom = toY(corners[0].position[1]);
    // Written as negated comparisons so that NaN corners are rejected too. Past this point both
    // divisors below are positive.
    if (!(right > left) || !(bottom > top)) return;
    const float uLeft = corners[0].texCoord[0], uRight = corners[1].texCoord[0];
    const float vTop = corners[2].texCoord[1], vBottom = corners[0].texCoord[1];

    int x0, x1, y0, y1;
    coveredRange(left, right, drawable.width, x0, x1);
    coveredRange(top, bottom, drawable.height, y0, y1);
    if (x0 >= x1 || y0 >= y1) return;

    // The quad is axis-aligned, so a column's texels and weight are the same in every row. They
    // are computed once here and only read by the bands.
    std::vector<TexelSpan> columns(std::size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // Measured from the unclipped edge, so a quad reaching past the drawable keeps its scale:
        // with left -100 and right 100, pixel 0 gets t = 100.5 / 200 = 0.5025.
        const float t = (float(x) + 0.5f - left) / (right - left);
        columns[std::size_t(x - x0)] = texelSpan(uLeft + (uRight - uLeft) * t, texture.width());
    }

    const std::uint8_t* texels = texture.data();
    const std::size_t texRow = texture.rowBytes();
    const auto drawRow = [&](int y) {
        const float s = (float(y) + 0.5f - top) / (bottom - top);
        const TexelSpan row = texelSpan(vTop + (vBottom - vTop) * s, texture.height());
        const std::uint8_t* upper = texels + std::size_t(row.first) * texRow;
        const std::uint8_t* lower = texels + std::size_t(row.second) * texRow;
        std::uint8_t* out = drawable.bgra.data() + std::size_t(y) * drawable.rowBytes() + std::size_t(x0) * 4;
        for (const TexelSpan& column : columns) {
            const std::size_t a = std::size_t(column.first) * 4;
            const std::size_t b = std::size_t(column.second) * 4;
            float sample[4];
            for (int c = 0; c < 4; ++c) {
                // Blends along the upper and the lower texel row first, then between the two
                // results, still in 0..255; the division brings the sample to 0..1 for blending.
                const float t0 = float(upper[a + c]) + (float(upper[b + c]) - float(upper[a + c])) * column.weight;
                const float t1 = float(lower[a + c]) + (float(lower[b + c]) - float(lower[a + c])) * column.weight;
                sample[c] = (t0 + (t1 - t0) * row.weight) / 255.0f;
            }
            const FullscreenColor blended = blendOver({sample[0], sample[1], sample[2], sample[3]}, {0, 0, 0, 1});
            // The sample is RGBA but the drawable stores BGRA, so blue is written first.
            out[0] = unorm8(blended.b);
            out[1] = unorm8(blended.g);
            out[2] = unorm8(blended.r);
            out[3] = unorm8(blended.a);
            out += 4;
        }
    };
    // Bands of rows on the shared pool; the calling thread draws too.
    const int bands = (y1 - y0 + kRowsPerBand - 1) / kRowsPerBand;
    // The band count rounds up: 70 rows give 3 bands, the last cut to 6 rows by the min. Bands
    // write separate rows, so they need no lock. The lambdas refer to locals of this function, so
    // parallelFor must not return before every band is done.
    platform::BandThreadPool::shared().parallelFor(bands, 0, [&](int band) {
        const int end = std::min(y1, y0 + (band + 1) * kRowsPerBand);
        for (int y = y0 + band * kRowsPerBand; y < end; ++y) drawRow(y);
    });
}

}  // namespace vt
