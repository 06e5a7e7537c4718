// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/FullscreenShaders.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Does the drawing stages on the CPU: it passes quad corners to clip space, samples the texture
// with bilinear filtering and blends the result over a destination. The sampler calls texelSpan
// once per axis and mixes the four texels found. The functions share no state, and vertexID must
// lie within the given array.
FullscreenVertexOut fullscreenVertexShader(const FullscreenVertex* vertices, std::uint32_t vertexID) {
    const FullscreenVertex& in = vertices[vertexID];
    return {{in.position[0], in.position[1], 0.0f, 1.0f}, {in.texCoord[0], in.texCoord[1]}};
}

TexelSpan texelSpan(float coordinate, int extent) {
    // Texel centres lie at half-texel offsets, so the coordinate is moved back by half a
    // texel before splitting it into a texel and a fraction.
    const float position = coordinate * float(extent) - 0.5f;
    // Floor, unlike a plain cast, keeps the weight from 0 up to 1 below zero too. With extent 4,
    // coordinate 0.5 gives position 1.5, so texels 1 and 2 at weight 0.5; coordinate 0 gives -0.5,
    // and both indices clamp to texel 0.
    const float base = std::floor(position);
    const int last = extent - 1;
    const int index = int(base);
    return {std::clamp(index, 0, last), std::clamp(index + 1, 0, last), position - base};
}

FullscreenColor fullscreenFragmentShader(const CPUTexture& texture, float u, float v) {
    // Empty textures must stop here, since texelSpan needs an extent of at least 1 for its clamp
    // range.
    if (texture.format() != PixelFormat::rgba8 || texture.width() < 1 || texture.height() < 1) return {};
    const TexelSpan x = texelSpan(u, texture.width());
    const TexelSpan y = texelSpan(v, texture.height());
    const std::uint8_t* pixels = texture.data();
    const std::size_t rowBytes = texture.rowBytes();
    const auto texel = [&](int column, int row, int channel) {
        return float(pixels[std::size_t(row) * rowBytes + std::size_t(column) * 4 + std::size_t(channel)]);
    };
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float top = texel(x.first, y.first, c) + (texel(x.second, y.first, c) - texel(x.first, y.first, c)) * x.weight;
        const float bottom =
            texel(x.first, y.second, c) + (texel(x.second, y.second, c) - texel(x.first, y.second, c)) * x.weight;
        out[c] = (top + (bottom - top) * y.weight) / 255.0f;
    }
    return {out[0], out[1], out[2], out[3]};
}

FullscreenColor blendOver(const FullscreenColor& source, const FullscreenColor& destination) {
    // Alpha is weighted like the colours: source alpha 0.5 over 1 gives 0.25 + 0.5 = 0.75.
    const float keep = 1.0f - source.a;
    return {source.r * source.a + destination.r * keep, source.g * source.a + destination.g * keep,
            source.b * source.a + destination.b * keep, source.a * source.a + destination.a * keep};
}

}  // namespace vt
