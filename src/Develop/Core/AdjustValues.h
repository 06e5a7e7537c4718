// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/ColorWheels.h"

#include <array>
#include <cstdint>

namespace vt {

// The develop parameters of one image, passed by value. A default-constructed record is the
// neutral record (all sliders at their defaults, every look off, bounds unmeasured). Copies
// share the images.
struct PBAdjustValues {
    std::array<float, 12> values{};  // slider values in table order, slider units
    bool preserveColors = false;
    bool printSimulation = false;
    float printL0 = 0.0f;        // lower print-equalisation bound, 0 when not measured
    float printL1 = 1.0f;        // upper bound, 1 when not measured
    float desatWhiteMax = 1.0f;  // Desat white anchor (linear luminance), 1 when not measured
    TextureRef curveLUT;         // baked tone curve, 1024×1
    bool curveOn = false;
    PBColorWheels wheels;
    TextureRef hslLUT;           // baked HSL curves, 1024×6
    bool hslOn = false;
    bool cmykSimulation = false;
    std::int32_t cmykDebug = 0;  // 0 off, 1..7 single plates and partial products
    TextureRef lutImage;         // 3D LUT atlas, N·N × N
    std::int32_t lutSize = 0;
    std::int32_t lutDomain = 0;  // 0 sRGB, 1 linear, 2 log, 3 ACEScct in and sRGB out
};

}  // namespace vt
