// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/DevelopUniforms.h"
#include "Develop/Core/Matrix3.h"

namespace vt {

enum class TextureTiling { clamp, decal };
enum class TextureFilter { nearest, linear };

// An image bound to one of the effect's children, with how it is sampled. The local matrix
// maps the image's pixel space into the effect's coordinate space.
struct DevelopChild {
    TextureRef image;
    TextureTiling tiling = TextureTiling::clamp;
    TextureFilter filter = TextureFilter::nearest;
    Matrix3 localMatrix;
};

// What one develop is made from: the uniforms and the five children of the effect. The
// caller sets `src`; `PBSetDevelopMaskChild` and `pbSetDevelopUniforms` fill the rest.
struct DevelopShaderBuilder {
    DevelopUniforms uniforms;
    DevelopChild src;
    DevelopChild maskTex;
    DevelopChild curveTex;
    DevelopChild hslTex;
    DevelopChild lutTex;
};

}  // namespace vt
