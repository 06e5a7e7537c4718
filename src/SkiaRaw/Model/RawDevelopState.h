// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Develop/Core/DevelopSliders.h"

#include <array>
#include <optional>
#include <span>
#include <string>

namespace vt {

// The develop values an edit view holds for its open image: twelve sliders, the develop
// switches, the preset name shown in the header, and the two measured anchors the develop
// effect needs, each cached against the inputs it was measured from. Main thread only.
class RawDevelopState {
public:
    RawDevelopState();

    const std::array<float, kDevelopSliderCount>& adjust() const { return adjust_; }
    // Each finite element i < 12 is clamped to slider i's range and stored; others leave
    // their slot as it is. Returns false for no array (nothing to do at all).
    bool setAdjustmentValues(std::optional<std::span<const float>> values);
    // Stores one slider value, clamped (pointer and keyboard handlers).
    void setSlider(int index, float value);

    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;
    bool denoise = false;
    int cmykDebug = 0;

    const std::optional<std::string>& presetName() const { return presetName_; }
    // Empty counts as none; true when the stored name changed.
    bool setPresetName(const std::optional<std::string>& name);

    // Sliders, switches and the preset name back to their defaults (denoise too: the caller
    // restarts the decode when that changed it). CMYK simulation lives with the colour settings.
    void resetValues();

    // Measured anchors. Each is computed from `scopeSource` (a small proxy of the image) and
    // kept until a slider, a preserve switch or the proxy changes; a failed measurement is
    // kept as the neutral value and not retried until then.
    void ensurePrintSimBounds(const TextureRef& scopeSource);
    void ensureDesatWhiteMax(const TextureRef& scopeSource);
    void invalidatePrintBounds();
    float printL0() const { return printL0_; }
    float printL1() const { return printL1_; }
    float desatWhiteMax() const { return desatWhiteMax_; }
    bool printBoundsValid() const { return printBoundsValid_; }
    bool desatBoundsValid() const { return desatBoundsValid_; }

    // The record the measurements develop with: sliders and preserve colours, every look off.
    PBAdjustValues measurementValues() const;

private:
    using CacheKey = std::array<float, 14>;
    CacheKey cacheKey() const;
    static bool sameBits(const CacheKey& a, const CacheKey& b);

    std::array<float, kDevelopSliderCount> adjust_{};
    std::optional<std::string> presetName_;

    float printL0_ = 0.0f;
    float printL1_ = 1.0f;
    bool printBoundsValid_ = false;
    CacheKey printBoundsKey_{};
    // The proxy measured on, held so that its identity cannot pass to another image.
    TextureRef printBoundsSrc_;

    float desatWhiteMax_ = 1.0f;
    bool desatBoundsValid_ = false;
    CacheKey desatBoundsKey_{};
    TextureRef desatBoundsSrc_;
};

}  // namespace vt
