// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace vt {

// Every uniform of the develop effect, by its name. All are 32-bit floats or float vectors;
// flags hold 0.0 or 1.0. Unset uniforms are 0, as in a fresh shader builder.
struct DevelopUniforms {
    std::array<float, 3> uWB{};     // white-balance gains, luminance-normalised
    float uExposure = 0;            // stops
    float uContrast = 0;            // −1..1
    float uShadows = 0;             // −1..1
    float uSaturation = 0;          // −1..1
    float uSatSmart = 0;            // −1..1, spares the highlights
    float uSatLab = 0;              // −1..1, Lab a and b
    float uVibrance = 0;            // −1..0, "Desat white"
    float uDesatWhiteMax = 0;       // Desat white anchor, linear luminance; 1 when not measured
    float uDensity = 0;             // −1..1
    float uDensitySmart = 0;        // −1..1
    float uGrain = 0;               // 0..1
    std::array<float, 3> uGrainIX{};  // first row of the inverse source local matrix
    std::array<float, 3> uGrainIY{};  // second row of the same inverse
    float uCurveOn = 0;
    std::array<float, 4> uCWX{};    // wheel puck x, wheels Dark, Shadow, Light, Global
    std::array<float, 4> uCWY{};    // wheel puck y (up positive)
    std::array<float, 4> uCWLuma{}; // −2..2
    std::array<float, 4> uCWSat{};  // 0..4, w is the master
    std::array<float, 3> uCWRange{};  // Dark, Shadow, Light zone extents
    float uCWOn = 0;
    float uHSLOn = 0;
    float uPreserveColors = 0;
    float uPrintSim = 0;
    float uPrintL0 = 0;
    float uPrintL1 = 0;
    float uHasLUT = 0;
    float uLUTSize = 0;
    float uLUTDomain = 0;           // 0 sRGB, 1 linear, 2 log, 3 ACEScct in and sRGB out
    float uCMYK = 0;
    float uKStart = 0;
    float uKGamma = 0;
    float uKMax = 0;
    float uCMYKDebug = 0;           // 0 off, 1..4 single plates, 5 C·M, 6 C·M·Y, 7+ all
    float uEDRHeadroom = 0;         // linear multiple of SDR white
    float uOutputLinear = 0;
    float uPreserveHighlights = 0;
    float uHasMask = 0;
};

}  // namespace vt
