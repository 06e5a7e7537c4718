// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Develop/Core/DevelopShaderBuilder.h"

#include <cstdint>

namespace vt {

// The shared 1×1 RGBA half texture (0, 0, 0, 1) bound to every child that has nothing real.
TextureRef pbDevelopPlaceholderImage();

// Sets every uniform and the children `curveTex`, `hslTex` and `lutTex` from the values.
// Leaves `src`, `maskTex` and the grain rows alone. The black-generation settings are read
// from the user defaults on every call.
void pbSetDevelopUniforms(DevelopShaderBuilder& builder, const PBAdjustValues& values,
                          bool outputLinear, bool preserveHighlights, bool hasMask,
                          float edrHeadroom);

// Binds the highlight base mask over the rectangle the source covers and sets the grain rows
// from the inverse of the source's local matrix. Returns whether a real mask was bound (pass
// it on to `pbSetDevelopUniforms` as hasMask).
bool PBSetDevelopMaskChild(DevelopShaderBuilder& builder, const TextureRef& mask,
                           const Matrix3& sourceLocalMatrix, std::int32_t sourceWidth,
                           std::int32_t sourceHeight);

}  // namespace vt
