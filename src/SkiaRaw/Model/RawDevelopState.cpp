// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawDevelopState.h"

#include "Develop/Measurements/DevelopMeasurements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

// Holds the slider values and switches of the open image and measures two anchors from a proxy of
// it. Both measurements first compare the proxy and a key built from the sliders and preserve
// switches with those of the last run, and stop when nothing differs. A changed slider notifies
// nobody, so the ensure methods must run after changes and before the anchors are read.
constexpr int kDesatWhiteSlider = 8;

}  // namespace

RawDevelopState::RawDevelopState() { resetValues(); }

bool RawDevelopState::setAdjustmentValues(std::optional<std::span<const float>> values) {
    if (!values) return false;
    const std::size_t n = std::min<std::size_t>(values->size(), kDevelopSliderCount);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = (*values)[i];
        if (std::isfinite(v)) setSlider(static_cast<int>(i), v);
    }
    return true;
}

void RawDevelopState::setSlider(int index, float value) {
    // A NaN passes through std::clamp unchanged, because its comparisons are all false, so it has
    // to be turned back here.
    if (index < 0 || index >= kDevelopSliderCount || !std::isfinite(value)) return;
    const DevelopSlider& s = pbDevelopSliderTable()[static_cast<std::size_t>(index)];
    adjust_[static_cast<std::size_t>(index)] = std::clamp(value, s.minimum, s.maximum);
}

bool RawDevelopState::setPresetName(const std::optional<std::string>& name) {
    std::optional<std::string> next;
    if (name && !name->empty()) next = *name;
    // An empty name is already none here, so passing "" when no name is stored returns false.
    if (next == presetName_) return false;
    presetName_ = std::move(next);
    return true;
}

// The measured anchors stay as they are, since the next ensure call finds any changed slider
// through the key.
void RawDevelopState::resetValues() {
    const auto& table = pbDevelopSliderTable();
    for (std::size_t i = 0; i < table.size(); ++i) adjust_[i] = table[i].defaultValue;
    preserveHighlights = true;
    preserveColors = true;
    printSimulation = false;
    denoise = false;
    presetName_.reset();
}

RawDevelopState::CacheKey RawDevelopState::cacheKey() const {
    CacheKey key{};
    std::copy(adjust_.begin(), adjust_.end(), key.begin());
    key[12] = preserveHighlights ? 1.0f : 0.0f;
    key[13] = preserveColors ? 1.0f : 0.0f;
    return key;
}

bool RawDevelopState::sameBits(const CacheKey& a, const CacheKey& b) {
    // Bits are compared, not values: 0 and -0 count as different, which costs one extra
    // measurement at most.
    return std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

PBAdjustValues RawDevelopState::measurementValues() const {
    PBAdjustValues v;  // print off, bounds 0 and 1, anchor 1, neutral looks, no LUT
    v.values = adjust_;
    v.preserveColors = preserveColors;
    return v;
}

void RawDevelopState::invalidatePrintBounds() {
    printL0_ = 0.0f;
    printL1_ = 1.0f;
    printBoundsValid_ = false;
}

void RawDevelopState::ensurePrintSimBounds(const TextureRef& scopeSource) {
    if (!printSimulation || !scopeSource) {
        invalidatePrintBounds();
        return;
    }
    const CacheKey key = cacheKey();
    if (printBoundsValid_ && printBoundsSrc_ == scopeSource && sameBits(key, printBoundsKey_)) return;
    float l0 = 0.0f;
    float l1 = 1.0f;
    if (!pbMeasurePrintBounds(scopeSource, measurementValues(), preserveHighlights, &l0, &l1)) {
        // Both outputs go back to 0 and 1, so nothing a failed call wrote is kept.
        l0 = 0.0f;
        l1 = 1.0f;
    }
    printL0_ = l0;
    printL1_ = l1;
    printBoundsKey_ = key;
    printBoundsSrc_ = scopeSource;
    printBoundsValid_ = true;
}

void RawDevelopState::ensureDesatWhiteMax(const TextureRef& scopeSource) {
    // At 0 or above, or barely below as at -0.0005, the anchor is a plain 1 and nothing is
    // measured; -0.25 goes on to measure.
    if (adjust_[kDesatWhiteSlider] > -0.001f || !scopeSource) {
        desatWhiteMax_ = 1.0f;
        desatBoundsValid_ = false;
        return;
    }
    CacheKey key = cacheKey();
    // Moving Desat white alone must not re-measure its own anchor.
    key[kDesatWhiteSlider] = 0.0f;
    if (desatBoundsValid_ && desatBoundsSrc_ == scopeSource && sameBits(key, desatBoundsKey_)) return;
    float anchor = 1.0f;
    if (!PBDesatWhiteMax(scopeSource, measurementValues(), preserveHighlights, &anchor)) anchor = 1.0f;
    desatWhiteMax_ = anchor;
    desatBoundsKey_ = key;
    desatBoundsSrc_ = scopeSource;
    desatBoundsValid_ = true;
}

}  // namespace vt
