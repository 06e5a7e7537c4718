// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Scope/PBVectorscope.h"

#include "Develop/Core/DitheredOutput.h"
#include "Develop/Runners/DevelopRunner.h"
#include "SkiaRaw/Scope/Rec709Chroma.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Turns pixels into a vectorscope picture. Each pixel is spread by its chroma over neighbouring
// cells of four grids, three colour sums and one weight, which are then blurred alike. A cell's
// colour comes from its sums divided by its weight, and its alpha from the logarithm of the
// weight. The develop entry point renders the proxy to half floats, dithers them to 8 bits and
// feeds the same builder.
constexpr int N = kVectorscopeSide;
// Half of the last index, 255, so that chroma from -1 to 1 covers cells 0 to 255.
constexpr float kHalf = 127.5f;

// Two passes of the (0.25, 0.5, 0.25) blur along rows, then along columns, edges clamped.
void smooth(std::vector<float>& grid, std::vector<float>& scratch) {
    auto at = [](int i) { return std::clamp(i, 0, N - 1); };
    for (int pass = 0; pass < 2; ++pass) {
        // The row pass writes to scratch so that it reads only unblurred neighbours; the column
        // pass brings the result back into the grid.
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                scratch[y * N + x] = 0.25f * grid[y * N + at(x - 1)] + 0.5f * grid[y * N + x] +
                                     0.25f * grid[y * N + at(x + 1)];
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                grid[y * N + x] = 0.25f * scratch[at(y - 1) * N + x] + 0.5f * scratch[y * N + x] +
                                  0.25f * scratch[at(y + 1) * N + x];
    }
}

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

bool pbBuildVectorscopeImage(const std::uint8_t* rgba, int width, int height, std::size_t bytesPerRow,
                             std::vector<std::uint8_t>& out) {
    // The zero fill is also what leaves sparse cells fully transparent, because the last loop
    // skips them without writing.
    out.assign(kVectorscopeBytes, 0);
    if (!rgba || width < 1 || height < 1 || bytesPerRow < std::size_t(width) * 4) return false;

    const std::size_t cells = std::size_t(N) * N;
    std::vector<float> sumR(cells, 0), sumG(cells, 0), sumB(cells, 0), weight(cells, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + std::size_t(y) * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            const float r = row[x * 4] / 255.0f, g = row[x * 4 + 1] / 255.0f, b = row[x * 4 + 2] / 255.0f;
            auto [u, v] = pbRec709Chroma(r, g, b);
            const float length = std::sqrt(u * u + v * v);
            // Out-of-gamut chroma sits on the rim rather than leaving the grid.
            if (length > 1) {
                u /= length;
                v /= length;
            }
            // Rows grow downwards while v grows upwards, hence the subtraction. For u = 1 and v =
            // 0, fx is 255 and fy is 127.5, so rows 127 and 128 each get half of the weight in the
            // last column.
            const float fx = kHalf * u + kHalf, fy = kHalf - kHalf * v;
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const float ax = fx - x0, ay = fy - y0;
            // At fx = 255 the right neighbour would be 256; the limit keeps it inside the grid,
            // and its weight is 0 there anyway.
            const int xs[2] = {std::min(x0, N - 1), std::min(x0 + 1, N - 1)};
            const int ys[2] = {std::min(y0, N - 1), std::min(y0 + 1, N - 1)};
            const float ws[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            for (int k = 0; k < 4; ++k) {
                const float w = ws[k];
                if (!(w > 0)) continue;
                // The bits of k match the order of ws: k / 2 picks the row and k % 2 the column,
                // so k = 1 is the upper right cell.
                const std::size_t cell = std::size_t(ys[k / 2]) * N + xs[k % 2];
                sumR[cell] += r * w;
                sumG[cell] += g * w;
                sumB[cell] += b * w;
                weight[cell] += w;
            }
        }
    }

    std::vector<float> scratch(cells);
    // All four grids need the same blur, otherwise a sum divided by the weight would no longer be
    // a mean colour.
    for (auto* grid : {&sumR, &sumG, &sumB, &weight}) smooth(*grid, scratch);

    const float peakWeight = *std::max_element(weight.begin(), weight.end());
    if (peakWeight <= 0) return true;
    const float logPeak = std::log(1 + peakWeight);
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            const std::size_t cell = std::size_t(row) * N + col;
            const float w = weight[cell];
            // Avoids dividing by a weight close to zero.
            if (!(w > 0.0001f)) continue;
            std::uint8_t* px = out.data() + cell * 4;
            const float density = std::clamp(std::log(1 + w) / logPeak, 0.0f, 1.0f);
            // The power lifts thin areas: a density of 0.5 gives an alpha of 157 instead of 128.
            px[3] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(double(density), 0.7)));
            float mean[3] = {sumR[cell] / w, sumG[cell] / w, sumB[cell] / w};
            const float peak = std::max({mean[0], mean[1], mean[2]});
            float colour[3] = {1, 1, 1};
            // Scaling by the largest channel drops the brightness and keeps the hue. An almost
            // black mean stays white, which avoids dividing by nearly zero.
            if (peak > 0.0001f)
                for (int c = 0; c < 3; ++c) colour[c] = mean[c] / peak;
            // White at the centre, the hue at full strength from a fifth of the radius out.
            const float cu = (col - kHalf) / kHalf, cv = (kHalf - row) / kHalf;
            // At a radius of 0.1 k is 0.5, so a channel of 0.4 is drawn as 0.7.
            const float k = std::min(5 * std::sqrt(cu * cu + cv * cv), 1.0f);
            for (int c = 0; c < 3; ++c) px[c] = toByte(std::min(1 + (colour[c] - 1) * k, 1.0f));
        }
    }
    return true;
}

bool pbDevelopVectorscope(const TextureRef& proxy, const PBAdjustValues& values, bool preserveHighlights,
                          std::vector<std::uint8_t>& out) {
    // Emptied here so that a failed develop leaves no bytes, whereas the builder's own failures
    // leave a full-size blank image.
    out.clear();
    PBDevelopBuffer half;
    int width = 0, height = 0;
    if (!pbDevelopToHalfPixelsCPU(proxy, values, preserveHighlights, half, width, height) || width < 1 ||
        height < 1)
        return false;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    pbHalfRGBAToRGBA8Dithered(half.data(), std::size_t(width) * height, rgba.data(), width);
    return pbBuildVectorscopeImage(rgba.data(), width, height, std::size_t(width) * 4, out);
}

}  // namespace vt
