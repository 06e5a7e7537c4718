// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"

#include <algorithm>
#include <cmath>

namespace vt::RawDevelopClipboard {

namespace {

// Condenses a develop record into one bit per kind of change, testing each group of fields against
// its neutral state. Switched-off wheels, HSL curves, LUT or plug-in count as no change even when
// their data is still stored.
bool hasPayloadText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::uint64_t Payload::editsMask() const {
    std::uint64_t mask = 0;
    const bool slidersMoved =
        std::any_of(values.begin(), values.end(), [](double v) { return std::fabs(v) >= sliderNeutralMagnitude; });
    if (slidersMoved || !isDefaultProfileName(profileName) || (wheelsEnabled && !colorWheelsAreNeutral(colorWheels)) ||
        (hslEnabled && !hslCurvesAreNeutral(hslCurves))) {
        mask |= EditsMask::basic;
    }
    // The bit names and field names are crossed here: `printSimulation` sets the film bit,
    // `cmykSimulation` the print bit. With both on and nothing else changed the mask is 2 + 4 = 6.
    if (printSimulation) mask |= EditsMask::filmSimulation;
    if (cmykSimulation) mask |= EditsMask::printSimulation;
    if (lutEnabled && (hasPayloadText(lutPath) || hasPayloadText(lutName))) mask |= EditsMask::lut;
    if (ofxEnabled && hasPayloadText(ofxPlugin)) mask |= EditsMask::ofx;
    if (!cropIsFullFrame(crop) || straightenIsVisible(straighten)) mask |= EditsMask::geometry;
    if (!toneCurveIsIdentity(toneCurve)) mask |= EditsMask::toneCurve;
    return mask;
}

}  // namespace vt::RawDevelopClipboard
