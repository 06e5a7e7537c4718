// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Develop/Core/DevelopShader.h"

#include <memory>

namespace vt {

// The develop effect as this build runs it: one compiled kernel (Develop/Core) with a fixed
// set of uniforms and children. The handle stands for the compiled effect that every develop
// shader is made from; there is one per process.
struct PBDevelopRuntimeEffect {};

// A new reference to the shared effect, made once under a once-only initialisation; null
// when it could not be made.
std::shared_ptr<const PBDevelopRuntimeEffect> pbDevelopRuntimeEffect();

// The develop of one image: source sampled with decal tiling and nearest filtering, no local
// matrix, the highlight base mask when preserving highlights, SDR output, EDR headroom 1.
// Callers pass the image's own width and height. Null without an image or effect.
std::shared_ptr<const DevelopShader> pbMakeDevelopShader(const TextureRef& image,
                                                         const PBAdjustValues& values,
                                                         bool preserveHighlights, int width,
                                                         int height);

// "libvelmark portable core — VT-MAC-019".
const char* pbDevelopCoreVersion();

}  // namespace vt
