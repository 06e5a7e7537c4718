// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Runners/DevelopRuntimeEffect.h"

#include "Develop/Core/DevelopBinding.h"
#include "Develop/Measurements/DevelopMeasurements.h"

#include <memory>

namespace vt {

std::shared_ptr<const PBDevelopRuntimeEffect> pbDevelopRuntimeEffect() {
    // The kernel is compiled with the program, so making the effect cannot fail; it is still
    // made once and shared, like every develop resource that lives for the process. It is
    // never destroyed: a background develop may still run while the process exits.
    static const auto* const effect =
        new std::shared_ptr<const PBDevelopRuntimeEffect>(std::make_shared<const PBDevelopRuntimeEffect>());
    return *effect;
}

std::shared_ptr<const DevelopShader> pbMakeDevelopShader(const TextureRef& image,
                                                         const PBAdjustValues& values,
                                                         bool preserveHighlights, int width,
                                                         int height) {
    if (!pbDevelopRuntimeEffect() || !image) return nullptr;
    DevelopShaderBuilder builder;
    builder.src = {image, TextureTiling::decal, TextureFilter::nearest, Matrix3::identity()};
    const TextureRef mask = preserveHighlights ? pbHighlightBaseMask(image) : nullptr;
    const bool hasMask = PBSetDevelopMaskChild(builder, mask, Matrix3::identity(), width, height);
    pbSetDevelopUniforms(builder, values, false, preserveHighlights, hasMask, 1.0f);
    return DevelopShader::make(builder);
}

const char* pbDevelopCoreVersion() { return "libvelmark portable core — VT-MAC-019"; }

}  // namespace vt
