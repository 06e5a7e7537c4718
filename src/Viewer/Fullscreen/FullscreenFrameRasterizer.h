// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Viewer/Fullscreen/FullscreenDrawable.h"
#include "Viewer/Fullscreen/FullscreenShaders.h"

namespace vt {

// One frame as the renderer encodes it: the four vertices of the triangle strip and the
// texture bound to fragment texture 0.
struct FullscreenFrame {
    FullscreenVertices vertices{};
    TextureRef texture;
};

// Runs the render pass on the CPU: clears the drawable to opaque black, runs the vertex
// function over the strip, and for every pixel whose centre lies inside the quad runs the
// fragment function at the interpolated coordinate and blends the result over the clear
// colour. The renderer only ever builds axis-aligned quads, which is what this rasterises.
// Sampling goes through row and column tables of texelSpan, so each pixel gets exactly what
// fullscreenFragmentShader gives for its coordinate.
void drawFullscreenFrame(const FullscreenFrame& frame, FullscreenDrawable& drawable);

}  // namespace vt
