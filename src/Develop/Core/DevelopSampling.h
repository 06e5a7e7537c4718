// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texture sampling as the GPU and the 2D library's raster back end do it: texel centres at
// (i + 0.5), nearest = floor of the texel-space coordinate, linear = the four surrounding
// texels weighted (1 − fx)(1 − fy), fx(1 − fy), (1 − fx)fy, fx·fy in that order; clamp repeats
// the edge texels, decal makes every tap outside the image 0. The scalar reference and the
// vector kernel both build on these, so their taps are identical.

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/HalfFloat.h"

#include <cmath>
#include <cstddef>

namespace vt::develop {

// Maps an effect coordinate through a child's inverse local matrix.
inline void mapPoint(const Matrix3& inv, float px, float py, float& x, float& y) {
    x = inv.m[0] * px + inv.m[1] * py + inv.m[2];
    y = inv.m[3] * px + inv.m[4] * py + inv.m[5];
    if (inv.hasPerspective()) {
        const float w = inv.m[6] * px + inv.m[7] * py + inv.m[8];
        x /= w;
        y /= w;
    }
}

// floor() kept within [−2, limit + 1]: every position beyond an edge samples like that edge
// (clamp) or like outside (decal), so the clamp keeps the integer conversion defined.
inline int texelIndex(float v, int limit) {
    float f = std::floor(v);
    f = f > -2.0f ? f : -2.0f;  // NaN goes to −2
    f = f < float(limit + 1) ? f : float(limit + 1);
    return static_cast<int>(f);
}

inline bool resolveTap(int& x, int& y, int width, int height, TextureTiling tiling) {
    if (tiling == TextureTiling::decal) return x >= 0 && y >= 0 && x < width && y < height;
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return true;
}

// One texel of the source image as RGB floats.
inline void readSourceTexel(const CPUTexture& image, int x, int y, float rgb[3]) {
    const std::size_t index = (static_cast<std::size_t>(y) * image.width() + x) * 4;
    switch (image.format()) {
    case PixelFormat::rgba16f: {
        const std::uint16_t* p = image.pixels<std::uint16_t>() + index;
        rgb[0] = halfToFloat(p[0]);
        rgb[1] = halfToFloat(p[1]);
        rgb[2] = halfToFloat(p[2]);
        break;
    }
    case PixelFormat::rgba32f: {
        const float* p = image.pixels<float>() + index;
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
        break;
    }
    case PixelFormat::rgba8: {
        const std::uint8_t* p = image.pixels<std::uint8_t>() + index;
        rgb[0] = p[0] / 255.0f;
        rgb[1] = p[1] / 255.0f;
        rgb[2] = p[2] / 255.0f;
        break;
    }
    }
}

// src(p).rgb.
inline void sampleSource(const DevelopShader& s, float px, float py, float rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    if (!s.source || !s.sourceInvertible) return;
    const CPUTexture& image = *s.source;
    const int w = image.width();
    const int h = image.height();
    float x, y;
    mapPoint(s.sourceInverse, px, py, x, y);
    if (s.sourceFilter == TextureFilter::nearest) {
        int ix = texelIndex(x, w);
        int iy = texelIndex(y, h);
        if (resolveTap(ix, iy, w, h, s.sourceTiling)) readSourceTexel(image, ix, iy, rgb);
        return;
    }
    const float u = x - 0.5f;
    const float v = y - 0.5f;
    const int x0 = texelIndex(u, w);
    const int y0 = texelIndex(v, h);
    const float fx = u - std::floor(u);
    const float fy = v - std::floor(v);
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const int dx[4] = {0, 1, 0, 1};
    const int dy[4] = {0, 0, 1, 1};
    for (int t = 0; t < 4; ++t) {
        int tx = x0 + dx[t];
        int ty = y0 + dy[t];
        float texel[3] = {0, 0, 0};
        if (resolveTap(tx, ty, w, h, s.sourceTiling)) readSourceTexel(image, tx, ty, texel);
        rgb[0] += texel[0] * weights[t];
        rgb[1] += texel[1] * weights[t];
        rgb[2] += texel[2] * weights[t];
    }
}

// `.r` of a one-channel child (the mask) at an effect coordinate.
inline float samplePlane(const DevelopSampledChild& c, float px, float py) {
    if (!c.values) return 0.0f;
    float x, y;
    mapPoint(c.inverse, px, py, x, y);
    if (c.filter == TextureFilter::nearest) {
        int ix = texelIndex(x, c.width);
        int iy = texelIndex(y, c.height);
        if (!resolveTap(ix, iy, c.width, c.height, c.tiling)) return 0.0f;
        return c.values[static_cast<std::size_t>(iy) * c.width + ix];
    }
    const float u = x - 0.5f;
    const float v = y - 0.5f;
    const int x0 = texelIndex(u, c.width);
    const int y0 = texelIndex(v, c.height);
    const float fx = u - std::floor(u);
    const float fy = v - std::floor(v);
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const int dx[4] = {0, 1, 0, 1};
    const int dy[4] = {0, 0, 1, 1};
    float sum = 0.0f;
    for (int t = 0; t < 4; ++t) {
        int tx = x0 + dx[t];
        int ty = y0 + dy[t];
        const float texel = resolveTap(tx, ty, c.width, c.height, c.tiling)
                                ? c.values[static_cast<std::size_t>(ty) * c.width + tx]
                                : 0.0f;
        sum += texel * weights[t];
    }
    return sum;
}

// `.r` of a baked table at (x, row + 0.5), linear and clamped: a row index reads that row
// alone, a fractional x interpolates two neighbouring entries.
inline float sampleTable(const DevelopSampledChild& c, float x, int row) {
    if (!c.values) return 0.0f;
    row = row < 0 ? 0 : (row >= c.height ? c.height - 1 : row);
    const float* line = c.values + static_cast<std::size_t>(row) * c.width;
    const float u = x - 0.5f;
    const float i = std::floor(u);
    const float f = u - i;
    int i0 = texelIndex(u, c.width);
    int i1 = i0 + 1;
    i0 = i0 < 0 ? 0 : (i0 >= c.width ? c.width - 1 : i0);
    i1 = i1 < 0 ? 0 : (i1 >= c.width ? c.width - 1 : i1);
    return line[i0] * (1 - f) + line[i1] * f;
}

// One LUT lattice node, read on its texel centre (b·N + r + 0.5, g + 0.5) of the atlas, so no
// neighbour bleeds in; positions are computed in float like the shader's and clamped.
inline const float* lutNode(const DevelopShader& s, float r, float g, float b, float n) {
    static const float kNothing[4] = {0, 0, 0, 0};
    const DevelopSampledChild& c = s.lut;
    if (!c.values) return kNothing;
    float x = b * n + r;
    float y = g;
    x = x > 0.0f ? x : 0.0f;
    x = x < float(c.width - 1) ? x : float(c.width - 1);
    y = y > 0.0f ? y : 0.0f;
    y = y < float(c.height - 1) ? y : float(c.height - 1);
    return c.values + (static_cast<std::size_t>(y) * c.width + static_cast<std::size_t>(x)) * 4;
}

}  // namespace vt::develop
