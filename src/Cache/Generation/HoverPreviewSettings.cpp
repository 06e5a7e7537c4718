// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/HoverPreviewSettings.h"
#include "Platform/Foundation/NumberText.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"
#include "Metadata/DevelopXMP/DevelopXMPStrings.h"
#include "Metadata/DevelopXMP/DevelopXMPValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {

namespace {

// Translates a develop payload into sidecar-style settings, leaving out what is neutral or
// default. Sliders are picked by their index in the payload's value list, then come flags, LUT,
// plug-in, geometry, wheels and curves. The closing hasSettings test goes back to the payload
// itself, not to the fields filled in before it. An index past the end of the list counts as a
// neutral slider.
std::optional<double> slider(const std::vector<double>& values, std::size_t index) {
    if (index >= values.size() || std::fabs(values[index]) < sliderNeutralMagnitude) return std::nullopt;
    return values[index];
}

std::string curveText(const std::vector<float>& points) {
    std::string text;
    // The points are a flat list of x, y pairs; a last number without a partner is dropped, so
    // five floats give two points.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        // Never a decimal comma: the comma separates the two numbers of a point.
        if (!text.empty()) text += ";";
        text += platform::fixedDecimalText(points[i], 4) + "," + platform::fixedDecimalText(points[i + 1], 4);
    }
    return text;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

CameraRawSettings hoverPreviewSettings(const RawDevelopClipboard::Payload& payload) {
    CameraRawSettings settings;
    const auto& values = payload.values;
    // Cleared explicitly, so that the result does not depend on what a new CameraRawSettings
    // holds. Of the tone fields, only the exposure, contrast and shadows of the 2012 set are
    // filled below.
    settings.exposure = settings.contrast = settings.highlights = settings.highlights2012 = std::nullopt;
    settings.shadows = settings.whites = settings.whites2012 = settings.blacks = settings.blacks2012 = std::nullopt;
    settings.contrast2 = settings.contrast3 = settings.contrast4 = std::nullopt;
    settings.exposure2012 = slider(values, 0);
    settings.contrast2012 = slider(values, 3);
    settings.shadows2012 = slider(values, 4);
    // These sliders are stored as whole numbers, while exposure, contrast and shadows above keep
    // their fractions.
    const auto asInt = [&](std::size_t index) { return roundedSliderValue(index, values); };
    settings.temperature = asInt(1);
    settings.tint = asInt(2);
    settings.saturation = asInt(5);
    settings.saturationSmart = asInt(6);
    settings.saturationLab = asInt(7);
    settings.vibrance = asInt(8);  // Desat white
    settings.density = asInt(9);
    settings.densitySmart = asInt(10);
    settings.grainAmount = asInt(11);

    const bool defaultProfile = isDefaultProfileName(payload.profileName);
    settings.cameraProfile = defaultProfile ? std::nullopt : payload.profileName;
    // Each flag is written only when it departs from its default; otherwise the field stays as
    // constructed.
    if (!payload.preserveHighlights) settings.preserveHighlights = false;
    if (!payload.preserveColors) settings.preserveColors = false;
    if (payload.printSimulation) settings.printSimulation = true;
    if (payload.cmykSimulation) settings.cmykSimulation = true;
    if (payload.denoise) settings.denoise = true;

    if (nonEmpty(payload.lutPath)) settings.lutPath = payload.lutPath;
    if (nonEmpty(payload.lutName)) settings.lutName = payload.lutName;
    else if (nonEmpty(payload.lutPath)) settings.lutName = std::filesystem::path(*payload.lutPath).stem().string();
    if (payload.lutDomain != 0) settings.lutDomain = payload.lutDomain;
    // A path or a name alone is enough to count as a LUT; with neither, the disabled flag would
    // have nothing to refer to and is left out.
    const bool hasLUT = settings.lutPath || settings.lutName;
    if (hasLUT && !payload.lutEnabled) settings.lutEnabled = false;

    if (nonEmpty(payload.ofxPlugin)) {
        // Parameters and the disabled flag are stored only along with a plug-in, since they mean
        // nothing without one.
        settings.ofxPlugin = payload.ofxPlugin;
        if (nonEmpty(payload.ofxParams)) settings.ofxParams = payload.ofxParams;
        if (!payload.ofxEnabled) settings.ofxEnabled = false;
    }
    if (straightenIsVisible(payload.straighten)) settings.pbStraighten = payload.straighten;

    const RawCropRect& crop = payload.crop;
    const bool fullFrame = cropIsFullFrame(crop);
    // Edges are fractions of the frame, and each side must keep more than 0.001 of it: left 0.2
    // with right 0.2005 leaves 0.0005 and is refused. A NaN edge fails its comparison and is
    // refused too.
    const bool inRange = crop.left >= 0 && crop.top >= 0 && crop.right <= 1 && crop.bottom <= 1 &&
                         crop.right - crop.left > 0.001 && crop.bottom - crop.top > 0.001;
    if (inRange && !fullFrame) {
        settings.hasCrop = true;
        settings.cropLeft = crop.left;
        settings.cropTop = crop.top;
        settings.cropRight = crop.right;
        settings.cropBottom = crop.bottom;
    } else {
        settings.hasCrop = false;
        // The edges are cleared together with the flag, so no partial crop is left behind.
        settings.cropLeft = settings.cropTop = settings.cropRight = settings.cropBottom = std::nullopt;
    }

    settings.pbColorWheels = colorWheelsXMPString(payload.colorWheels);
    // The disabled flag goes in only when the wheels gave a string; the HSL curves follow the same
    // rule.
    if (settings.pbColorWheels && !payload.wheelsEnabled) settings.wheelsEnabled = false;
    settings.pbHSLCurves = hslCurvesXMPString(payload.hslCurves);
    if (settings.pbHSLCurves && !payload.hslEnabled) settings.hslEnabled = false;
    if (!toneCurveIsIdentity(payload.toneCurve)) settings.pbCurve = curveText(payload.toneCurve);

    // Uses the same threshold as slider(), so a value dropped there also counts as neutral here.
    // An empty list is neutral.
    const bool slidersNeutral = std::all_of(values.begin(), values.end(),
                                            [](double v) { return std::fabs(v) < sliderNeutralMagnitude; });
    // One departure from neutral is enough to make this true, for example denoise alone with all
    // sliders at 0.
    settings.hasSettings = !(slidersNeutral && defaultProfile && !payload.printSimulation && !payload.cmykSimulation &&
                             !payload.denoise && !straightenIsVisible(payload.straighten) &&
                             toneCurveIsIdentity(payload.toneCurve) && !nonEmpty(payload.lutPath) &&
                             !nonEmpty(payload.lutName) && !nonEmpty(payload.ofxPlugin) &&
                             colorWheelsAreNeutral(payload.colorWheels) && hslCurvesAreNeutral(payload.hslCurves) &&
                             fullFrame);
    return settings;
}

}  // namespace vt
