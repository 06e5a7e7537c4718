// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <array>
#include <cstdint>

namespace vt {

// One corner of the full-screen quad as the renderer hands it to the vertex stage: clip-space
// position (x and y from -1 to 1 across the view, y up) and the normalised texture coordinate
// with (0, 0) at the image's top-left corner. 16 bytes, packed.
struct FullscreenVertex {
    float position[2];
    float texCoord[2];
};
static_assert(sizeof(FullscreenVertex) == 16);

using FullscreenVertices = std::array<FullscreenVertex, 4>;

struct FullscreenVertexOut {
    float position[4];  // clip space, w = 1
    float texCoord[2];
};

// Premultiplied-or-not RGBA as the texture holds it, each 0 to 1.
struct FullscreenColor {
    float r = 0, g = 0, b = 0, a = 0;
};

// "fullscreenVertexShader": reads vertex `vertexID` of the inline vertex buffer and passes its
// position and texture coordinate through.
FullscreenVertexOut fullscreenVertexShader(const FullscreenVertex* vertices, std::uint32_t vertexID);

// "fullscreenFragmentShader": the texture's colour at the interpolated coordinate, through the
// shader's own sampler: bilinear filtering, coordinates clamped to the edge. RGBA8 textures only
// (the level and preview textures are all RGBA8); any other format samples as transparent.
FullscreenColor fullscreenFragmentShader(const CPUTexture& texture, float u, float v);

// The sampler's footprint along one axis: the two texels a coordinate falls between and the
// weight of the second. Shared by the fragment function and the rasteriser's row and column
// tables, so both sample alike.
struct TexelSpan {
    int first = 0;
    int second = 0;
    float weight = 0;
};
TexelSpan texelSpan(float coordinate, int extent);

// The pipeline's blending over the drawable: source and destination RGB and alpha scaled by
// source alpha and one minus source alpha, both added.
FullscreenColor blendOver(const FullscreenColor& source, const FullscreenColor& destination);

}  // namespace vt
