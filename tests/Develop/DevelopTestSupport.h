// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by the develop tests: textures from values, one develop run through
// the public binding and kernel, and the sRGB maths in double precision for expected pixels.

#include "Develop/Core/AdjustValues.h"
#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/DevelopKernelRunner.h"
#include "Develop/Core/DevelopShader.h"
#include "Develop/Core/HalfFloat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace vt::test {

using Rgb = std::array<double, 3>;

// A texture whose pixel (x, y) is fill(x, y); halves go through the core's conversion.
inline TextureRef makeTexture(int width, int height, PixelFormat format,
                              const std::function<std::array<float, 4>(int, int)>& fill) {
    auto texture = CPUTexture::make(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = fill(x, y);
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) {
                if (format == PixelFormat::rgba32f) texture->pixels<float>()[i + c] = v[c];
                else if (format == PixelFormat::rgba16f) texture->pixels<std::uint16_t>()[i + c] = pbFloatToHalf(v[c]);
                else texture->pixels<std::uint8_t>()[i + c] = static_cast<std::uint8_t>(std::lround(v[c] * 255));
            }
        }
    }
    return texture;
}

// One row of exact float source pixels.
inline TextureRef sourceRow(const std::vector<Rgb>& pixels) {
    return makeTexture(static_cast<int>(pixels.size()), 1, PixelFormat::rgba32f, [&](int x, int) {
        const Rgb& p = pixels[x];
        return std::array<float, 4>{float(p[0]), float(p[1]), float(p[2]), 1.0f};
    });
}

struct DevelopOptions {
    bool outputLinear = false;
    bool preserveHighlights = false;
    float edrHeadroom = 1.0f;
    TextureRef mask;

    DevelopOptions& linear() { outputLinear = true; return *this; }
    DevelopOptions& highlights() { preserveHighlights = true; return *this; }
    DevelopOptions& headroom(float h) { edrHeadroom = h; return *this; }
    DevelopOptions& withMask(TextureRef m) { mask = std::move(m); return *this; }
};

struct Developed {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> halves;
    std::array<float, 4> at(int x, int y = 0) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {halfToFloat(halves[i]), halfToFloat(halves[i + 1]), halfToFloat(halves[i + 2]),
                halfToFloat(halves[i + 3])};
    }
};

// The shader-maker's binding: source with decal tiling and nearest sampling, identity matrix.
inline std::shared_ptr<const DevelopShader> makeShader(const TextureRef& source, const PBAdjustValues& values,
                                                       const DevelopOptions& options = {}) {
    DevelopShaderBuilder builder;
    builder.src = {source, TextureTiling::decal, TextureFilter::nearest, Matrix3::identity()};
    const bool hasMask = PBSetDevelopMaskChild(builder, options.mask, Matrix3::identity(), source->width(),
                                               source->height());
    pbSetDevelopUniforms(builder, values, options.outputLinear, options.preserveHighlights, hasMask,
                         options.edrHeadroom);
    return DevelopShader::make(builder);
}

inline Developed developImage(const TextureRef& source, const PBAdjustValues& values,
                              const DevelopOptions& options = {}) {
    Developed out;
    out.width = source->width();
    out.height = source->height();
    out.halves.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    const auto shader = makeShader(source, values, options);
    DevelopTarget target{out.halves.data(), out.width, out.height, static_cast<std::size_t>(out.width) * 8};
    runDevelopKernel(*shader, target);
    return out;
}

// One unit in the last place of a half float at v: what the output's own rounding allows.
inline double halfStep(double v) {
    const double a = std::fabs(v);
    if (a < std::ldexp(1.0, -14)) return std::ldexp(1.0, -24);
    return std::ldexp(1.0, static_cast<int>(std::floor(std::log2(a))) - 10);
}

inline double srgbEncode(double c) {
    c = std::max(c, 0.0);
    return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
inline double srgbDecode(double x) {
    return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}
// The SDR output transfer: shoulder from 0.85 to 1.15, then the encode, capped at 1.
inline double sdrEncode(double c) {
    c = std::max(c, 0.0);
    if (c >= 0.85) {
        const double x = std::min(c, 1.15);
        c = 1.0 - (1.15 - x) * (1.15 - x) * (0.25 / 0.15);
    }
    return std::min(srgbEncode(c), 1.0);
}
inline Rgb grey(double v) { return {v, v, v}; }
inline double luminance(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

}  // namespace vt::test
