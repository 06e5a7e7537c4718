// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/DevelopShaderBuilder.h"

#include <memory>
#include <vector>

namespace vt {

// A child texture ready to be sampled: its pixels as RGBA floats (or one channel only) with
// the inverse of its local matrix, so effect coordinates map straight into texel space.
struct DevelopSampledChild {
    TextureRef image;         // keeps the pixels alive
    const float* values = nullptr;  // null: the child samples as 0
    int channels = 4;         // 4 for RGBA, 1 for a plane of the red channel
    int width = 0;
    int height = 0;
    Matrix3 inverse;          // effect coordinates to texel space
    TextureTiling tiling = TextureTiling::clamp;
    TextureFilter filter = TextureFilter::nearest;
};

// The develop effect with its uniforms and children bound: what the kernel runs. Made once
// per develop from a builder and read by any number of threads.
//
// `curveTex`, `hslTex` and `lutTex` are sampled as `pbSetDevelopUniforms` binds them:
// linear filtering, clamped, in their own pixel space. `src` and `maskTex` honour their
// local matrix, filtering and tiling (nearest or linear; clamp or decal).
struct DevelopShader {
    DevelopUniforms uniforms;
    TextureRef source;        // read in place, converted per pixel
    Matrix3 sourceInverse;
    bool sourceInvertible = false;
    TextureTiling sourceTiling = TextureTiling::decal;
    TextureFilter sourceFilter = TextureFilter::nearest;

    DevelopSampledChild mask;   // red plane
    DevelopSampledChild curve;  // red plane
    DevelopSampledChild hsl;    // red plane
    DevelopSampledChild lut;    // RGBA

    // Null only when memory for a prepared texture cannot be had.
    static std::shared_ptr<const DevelopShader> make(const DevelopShaderBuilder& builder);

    DevelopShader() = default;
    DevelopShader(const DevelopShader&) = delete;  // the children point into this object
    DevelopShader& operator=(const DevelopShader&) = delete;

private:
    std::vector<float> maskPlane_;
    std::vector<float> curvePlane_;
    std::vector<float> hslPlane_;
    friend struct DevelopShaderMaker;
};

}  // namespace vt
