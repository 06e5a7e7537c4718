// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/XMPTransformState.h"

#include "Cache/Keys/XMPTransformStateFields.h"
#include "Metadata/DevelopXMP/DevelopNeutrality.h"
#include "Metadata/DevelopXMP/DevelopXMPValues.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <type_traits>

namespace vt {

namespace {

// "Non-zero" and "greater than 0" as the state's tests mean them: a value that is not a
// number is non-zero and not greater than 0, which plain IEEE comparisons give.
template <class T>
bool nonZero(const std::optional<T>& v) {
    return v && *v != 0;
}

template <class T>
bool positive(const std::optional<T>& v) {
    return v && *v > 0;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// An empty text becomes a missing one, so both leave the field in the same condition.
std::optional<std::string> keptIfNonEmpty(const std::optional<std::string>& text) {
    return nonEmpty(text) ? text : std::nullopt;
}

// A missing value stays missing here; it does not turn into 0.
std::optional<double> widened(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

// A missing flag is neither false nor true, so isFalse and isTrue both reject it and only an
// explicit setting has an effect.
bool isFalse(const std::optional<bool>& flag) { return flag && !*flag; }
bool isTrue(const std::optional<bool>& flag) { return flag && *flag; }

std::string decimal(float value) {
    char buffer[64];
    // With no precision given, to_chars writes the fewest digits that read back as the same float,
    // without an exponent and whatever the locale: 0.1f gives "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// The crop line goes to standard output only, in one write so that it stays whole.
void printCropLine(float top, float left, float bottom, float right) {
    const std::string line = "✂️ XMP Crop detected: top=" + decimal(top) + ", left=" + decimal(left) +
                             ", bottom=" + decimal(bottom) + ", right=" + decimal(right) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Exposure, temperature, tint and grain are not among these; hasDevelopAdjustments tests them
// itself.
bool anyFourteenDoubleNonZero(const XMPTransformState& s) {
    return nonZero(s.contrast) || nonZero(s.highlights) || nonZero(s.shadows) || nonZero(s.whites) ||
           nonZero(s.blacks) || nonZero(s.saturation) || nonZero(s.vibrance) || nonZero(s.density) ||
           nonZero(s.densitySmart) || nonZero(s.saturationSmart) || nonZero(s.saturationLab) ||
           nonZero(s.contrast2) || nonZero(s.contrast3) || nonZero(s.contrast4);
}

}  // namespace

// Reduces the settings to what tells one render from another: many values that would change
// nothing are left out, so that settings with the same effect give equal states. The order
// matters, since the preserve flags are decided from the exposure, contrast and colour values
// assigned before them. Without settings only the orientation is filled in.
XMPTransformState::XMPTransformState(const std::optional<CameraRawSettings>& settings,
                                     std::optional<std::int64_t> tiffOrientation)
    : orientation(tiffOrientation) {
    if (!settings) return;
    const CameraRawSettings& s = *settings;

    // Settings used to start these three at 0, so every variant cached for an image with
    // settings is filed under a state that holds them: a missing value stays a present 0.
    exposure = static_cast<float>(s.effectiveExposure().value_or(0));
    contrast = s.effectiveContrast().value_or(0);
    // Only the 2012 Shadows: the older one is a black clip of processes 2003 and 2010, not
    // this lift, and the develop does not read it either.
    shadows = s.shadows2012.value_or(0);
    // Unlike the three above, these stay missing when the settings lack them. A stored 0 is kept
    // as a present 0, which hashes differently from a missing value although nonZero treats both
    // as no change.
    saturation = widened(s.saturation);
    vibrance = widened(s.vibrance);
    density = widened(s.density);
    densitySmart = widened(s.densitySmart);
    saturationSmart = widened(s.saturationSmart);
    saturationLab = widened(s.saturationLab);
    temperature = s.temperature;
    tint = s.tint;

    if (s.hasCrop) {
        const RawCropRect crop = normalizedCrop(s);
        constexpr float lowEdge = 0.0005f;
        constexpr float highEdge = 0.9995f;
        // A crop within 0.0005 of the full frame on all sides is no crop; on a side of 4000 pixels
        // that is 2 pixels. Edges 0.0003, 0, 0.9998 and 1 are dropped, while a left edge of 0.01
        // alone is enough to keep all four as they are.
        if (crop.left > lowEdge || crop.top > lowEdge || crop.right < highEdge || crop.bottom < highEdge) {
            hasCrop = true;
            cropLeft = crop.left;
            cropTop = crop.top;
            cropRight = crop.right;
            cropBottom = crop.bottom;
            printCropLine(crop.top, crop.left, crop.bottom, crop.right);
        }
    }

    // Only a rise counts: exposure -0.5 with contrast 0 is not pushed, so a preserveHighlights of
    // false is then left out of the state.
    const bool pushed = positive(exposure) || positive(contrast);
    if (isFalse(s.preserveHighlights) && pushed) preserveHighlights = false;
    // A change in either direction counts here, and so does any present temperature other than 0,
    // such as 5500.
    const bool colourMoved = nonZero(saturation) || nonZero(vibrance) || nonZero(density) ||
                             nonZero(densitySmart) || nonZero(saturationSmart) || nonZero(saturationLab) ||
                             nonZero(temperature) || nonZero(tint);
    // Saturation -20 at exposure 0 is not pushed but moves colour, so a false preserveColors is
    // recorded where a false preserveHighlights would not be.
    if (isFalse(s.preserveColors) && (pushed || colourMoved)) preserveColors = false;

    // Only a true switch is copied, so false and missing give the same state.
    if (isTrue(s.printSimulation)) printSimulation = true;
    if (isTrue(s.cmykSimulation)) cmykSimulation = true;
    if (isTrue(s.denoise)) denoise = true;

    lutPath = keptIfNonEmpty(s.lutPath);
    lutName = keptIfNonEmpty(s.lutName);
    if (nonZero(s.lutDomain)) lutDomain = s.lutDomain;
    // The off switch is recorded only beside a LUT; without one it would split equal renders into
    // two states.
    if ((lutPath || lutName) && isFalse(s.lutEnabled)) lutEnabled = false;

    pbCurve = keptIfNonEmpty(s.pbCurve);
    if (s.pbStraighten && straightenIsVisible(*s.pbStraighten)) pbStraighten = s.pbStraighten;
    // Wheels and HSL curves that are switched off are dropped whole, whereas a disabled LUT or
    // plugin keeps its name next to a false flag. A missing switch counts as on.
    if (!isFalse(s.wheelsEnabled)) pbColorWheels = keptIfNonEmpty(s.pbColorWheels);
    if (!isFalse(s.hslEnabled)) pbHSLCurves = keptIfNonEmpty(s.pbHSLCurves);
    if (nonZero(s.grainAmount)) grain = widened(s.grainAmount);

    ofxPlugin = keptIfNonEmpty(s.ofxPlugin);
    // Parameters and the off switch are taken over only when there is a plugin for them to apply
    // to.
    if (ofxPlugin) {
        ofxParams = keptIfNonEmpty(s.ofxParams);
        if (isFalse(s.ofxEnabled)) ofxEnabled = false;
    }
}

// 1 is the TIFF value for an image stored upright, so it counts as little as a missing
// orientation.
bool XMPTransformState::hasAdjustments() const { return (orientation && *orientation != 1) || hasEdits(); }

// Values are tested, not their presence: the zeros that the constructor puts into exposure,
// contrast and shadows do not make an image adjusted.
bool XMPTransformState::hasDevelopAdjustments() const {
    return nonZero(exposure) || anyFourteenDoubleNonZero(*this) || nonZero(temperature) || nonZero(tint) ||
           isTrue(printSimulation) || isTrue(cmykSimulation) || isTrue(denoise) || nonZero(grain) ||
           nonEmpty(lutPath) || nonEmpty(lutName) || nonEmpty(pbCurve) || nonEmpty(pbColorWheels) ||
           nonEmpty(pbHSLCurves) || nonEmpty(ofxPlugin);
}

bool XMPTransformState::hasVisibleStraighten() const { return pbStraighten && straightenIsVisible(*pbStraighten); }

// Orientation is left out, so an image that is merely stored sideways has adjustments but no
// edits.
bool XMPTransformState::hasEdits() const {
    return rotation != 0 || hasCrop || hasVisibleStraighten() || hasDevelopAdjustments();
}

std::size_t hashValue(const XMPTransformState& state) {
    std::size_t seed = 0;
    // The seed so far enters each step, so the same values in a different order of fields give a
    // different sequence of mixes.
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto hashOne = [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_floating_point_v<T>) {
            return std::hash<T>{}(v == 0 ? T(0) : v);  // both zeros are equal, so they hash alike
        } else {
            return std::hash<T>{}(v);
        }
    };
    detail::forEachField(state, [&](const char*, const auto& field) {
        using T = std::decay_t<decltype(field)>;
        // Plain floats and flags always hold a value, so they are mixed directly; the remaining
        // fields are optionals.
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool>) {
            mix(hashOne(field));
        } else {
            // Presence is mixed in before the value: a missing field adds a single 0, a present 0
            // adds 1 and then its own hash.
            mix(field.has_value() ? 1 : 0);
            if (field) mix(hashOne(*field));
        }
    });
    return seed;
}

}  // namespace vt
