// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/ColorWheels.h"
#include "Develop/Core/DevelopSliders.h"

#include <array>
#include <cstdint>
#include <string>

namespace vt {

// Everything that changes a film-engine bake apart from the plug-in's parameters (those are
// compared on their own). Images enter by their unique identifier (0: none), so a rebuilt
// curve, HSL or LUT texture, or a new working raster, is a new bake.
struct OFXBakeSignatureInputs {
    std::array<float, kDevelopSliderCount> adjust{};
    bool preserveColors = true, preserveHighlights = true, printSimulation = false, cmykSimulation = false;
    bool curveOn = false, ofxEnabled = true, lutEnabled = true, wheelsEnabled = true, hslEnabled = true;
    float printL0 = 0, printL1 = 1;
    std::uint32_t curveLUT = 0, lutImage = 0, hslLUT = 0, fullRaster = 0;
    int lutSize = 0, lutDomain = 0;
    PBColorWheels wheels;
    std::uint64_t generation = 0;
    float edge = 0;
    std::string identifier;
};

// The bake's text signature; numbers are written in the C locale.
std::string pbOFXBakeSignature(const OFXBakeSignatureInputs& in);

}  // namespace vt
