// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Mitchell–Netravali cubic with B = C = 1/3.
float mitchell(float x) {
    constexpr float B = 1.0f / 3.0f;
    constexpr float C = 1.0f / 3.0f;
    x = std::fabs(x);
    if (x < 1.0f) {
        // The centre piece of the curve. A point exactly on a texel centre gets the weights 1/18,
        // 8/9, 1/18 and 0, which sum to 1, so even there the neighbours blend in slightly.
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0f;
    }
    if (x < 2.0f) {
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0f;
    }
    return 0.0f;
}

// 4×4 taps around the texel-space point, edge texels repeated.
std::array<float, 4> sampleMitchell(const CPUTexture& image, float x, float y) {
    // Texel centres lie at half coordinates: x = 10.5 gives u = 10 and tx = 0, and the four taps
    // are texels 9 to 12.
    const float u = x - 0.5f;
    const float v = y - 0.5f;
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    const float tx = u - fu;
    const float ty = v - fv;
    const float wx[4] = {mitchell(tx + 1), mitchell(tx), mitchell(1 - tx), mitchell(2 - tx)};
    const float wy[4] = {mitchell(ty + 1), mitchell(ty), mitchell(1 - ty), mitchell(2 - ty)};
    const int x0 = static_cast<int>(fu) - 1;
    const int y0 = static_cast<int>(fv) - 1;
    const int w = image.width();
    const int h = image.height();
    std::array<float, 4> sum{0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const int sy = std::clamp(y0 + j, 0, h - 1);
        std::array<float, 4> row{0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const int sx = std::clamp(x0 + i, 0, w - 1);
            const auto t = geometry::readTexel(image, sx, sy);
            for (int c = 0; c < 4; ++c) row[c] += t[c] * wx[i];
        }
        for (int c = 0; c < 4; ++c) sum[c] += row[c] * wy[j];
    }
    // The negative lobes can undershoot next to a sharp edge; light is never negative.
    // Values above 1 stay: linear sources carry highlights beyond white.
    for (int c = 0; c < 3; ++c) sum[c] = std::max(sum[c], 0.0f);
    // Alpha is held at both ends, because the same lobes can also push it above 1.
    sum[3] = std::clamp(sum[3], 0.0f, 1.0f);
    return sum;
}

}  // namespace

TextureRef pbStraightenImage(const TextureRef& image, float degrees) {
    if (!image) return nullptr;
    const int w = image->width();
    const int h = image->height();
    // Angles under 0.05° skip the resampling and its slight blur; the negated test returns the
    // input for NaN too.
    if (!(std::fabs(degrees) >= 0.05f) || w <= 0 || h <= 0) return image;

    const double a = std::fabs(static_cast<double>(degrees)) * M_PI / 180.0;
    // The enlarged source must cover the frame's extent as seen along the rotated axes, so the
    // larger ratio wins. For 3000 × 2000 at 2° the ratios are about 1.023 and 1.052, and s is
    // 1.052.
    const double s = std::max((w * std::cos(a) + h * std::sin(a)) / w,
                              (w * std::sin(a) + h * std::cos(a)) / h);
    auto surface = CPUTexture::makeZeroed(w, h, PixelFormat::rgba16f);  // corners stay transparent
    if (!surface) return image;

    // Device point p comes from source point T⁻¹(p), T = translate(c)·rotate·scale(s)·translate(−c).
    const double theta = static_cast<double>(degrees) * M_PI / 180.0;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    const CPUTexture& src = *image;
    CPUTexture& dst = *surface;
    // Bands share the source for reading and write separate rows.
    platform::BandThreadPool::shared().parallelFor((h + 63) / 64, 0, [&](int band) {
        const int end = std::min(h, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            for (int X = 0; X < w; ++X) {
                const double dx = X + 0.5 - cx;
                const double dy = Y + 0.5 - cy;
                // The inverse undoes the turn with the transposed rotation and divides by s where
                // the forward transform multiplies. As y grows downwards, a positive angle turns
                // clockwise: at 90° a pixel right of the centre reads from above it.
                const double x = (cosT * dx + sinT * dy) / s + cx;
                const double y = (-sinT * dx + cosT * dy) / s + cy;
                // Only pixels whose centre falls inside the drawn rectangle are painted.
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                geometry::writeHalfTexel(dst, X, Y, sampleMitchell(src, static_cast<float>(x), static_cast<float>(y)));
            }
        }
    });
    return surface;
}

}  // namespace vt
