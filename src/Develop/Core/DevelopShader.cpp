// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopShader.h"

#include <new>

namespace vt {

// Turns a builder's bindings into a shader that can be shared read-only. The mask, curve and HSL
// images are each reduced to a red plane stored in the shader itself, while the source and LUT
// keep using their image's own pixels through a held reference. A missing image is no error, but a
// failed pixel fetch or allocation makes the whole build return null.
struct DevelopShaderMaker {
    // Copies the red channel out: the effect only reads `.r` of these children, and a dense
    // plane keeps the tables small in cache.
    static bool preparePlane(const DevelopChild& child, std::vector<float>& storage,
                             DevelopSampledChild& out) {
        out = {};
        out.channels = 1;
        out.tiling = child.tiling;
        out.filter = child.filter;
        if (!child.image) return true;
        const auto inverse = child.localMatrix.inverted();
        // A singular matrix gives no way back to texel space, so the child keeps null values and
        // samples as 0 instead of failing the build.
        if (!inverse) return true;
        const float* rgba = child.image->rgbaFloat();
        if (!rgba) return false;
        const std::size_t count = static_cast<std::size_t>(child.image->width()) * child.image->height();
        try {
            storage.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Red leads each group of four floats: pixel 2 comes from rgba[8].
        for (std::size_t i = 0; i < count; ++i) storage[i] = rgba[i * 4];
        out.image = child.image;
        // Points into the shader's own vector, which must not be resized from here on.
        out.values = storage.data();
        out.width = child.image->width();
        out.height = child.image->height();
        out.inverse = *inverse;
        return true;
    }
};

std::shared_ptr<const DevelopShader> DevelopShader::make(const DevelopShaderBuilder& builder) {
    std::shared_ptr<DevelopShader> shader;
    try {
        shader = std::make_shared<DevelopShader>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    DevelopShader& s = *shader;
    s.uniforms = builder.uniforms;

    s.source = builder.src.image;
    s.sourceTiling = builder.src.tiling;
    s.sourceFilter = builder.src.filter;
    // A singular source matrix leaves sourceInvertible false, and the build goes on.
    if (const auto inverse = builder.src.localMatrix.inverted()) {
        s.sourceInverse = *inverse;
        s.sourceInvertible = true;
    }

    if (!DevelopShaderMaker::preparePlane(builder.maskTex, s.maskPlane_, s.mask) ||
        !DevelopShaderMaker::preparePlane(builder.curveTex, s.curvePlane_, s.curve) ||
        !DevelopShaderMaker::preparePlane(builder.hslTex, s.hslPlane_, s.hsl)) {
        return nullptr;
    }

    s.lut = {};
    s.lut.tiling = TextureTiling::clamp;
    s.lut.filter = TextureFilter::linear;
    if (builder.lutTex.image) {
        const float* rgba = builder.lutTex.image->rgbaFloat();
        if (!rgba) return nullptr;
        // Holding the image keeps the borrowed values pointer below valid.
        s.lut.image = builder.lutTex.image;
        s.lut.values = rgba;
        s.lut.width = builder.lutTex.image->width();
        s.lut.height = builder.lutTex.image->height();
    }
    return shader;
}

}  // namespace vt
