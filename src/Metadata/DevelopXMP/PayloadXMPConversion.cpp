// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"
#include "Metadata/DevelopXMP/DevelopXMPStrings.h"
#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Metadata/Model/CameraRawProcessVersion.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vt {

namespace {

using RawDevelopClipboard::Payload;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return hasText(text) ? text : std::nullopt;
}

std::optional<double> sliderDouble(const std::vector<double>& values, std::size_t index) {
    if (index >= values.size() || !(std::fabs(values[index]) >= sliderNeutralMagnitude)) return std::nullopt;
    return values[index];
}

// The LUT's name when only its path is known: the file name without its extension.
std::optional<std::string> lutNameFromPath(const std::string& path) {
    std::filesystem::path file(path);
    while (!file.empty() && !file.has_filename() && file.has_relative_path()) file = file.parent_path();
    std::string name = file.stem().string();
    if (name.empty()) return std::nullopt;
    return name;
}

// The process version Camera Raw gave process 2003, which wrote no version of its own.
constexpr std::string_view process2003Version = "5.0";

// The tone sliders of the record: its Exposure and Contrast, which it takes from the older
// names where the 2012 ones are absent, and its Shadows, the 2012 lift alone (the older
// Shadows is the black clip of processes 2003 and 2010, no setting of the record's).
void storeToneSliders(const std::vector<double>& values, CameraRawSettings& s) {
    if (!readsOlderProcessNames(s)) {
        // Process 2012 and later read the 2012 names: the sliders go there, and no older name
        // is left for a reader that does not follow the process version to take instead.
        s.exposure2012 = sliderDouble(values, 0);
        s.contrast2012 = sliderDouble(values, 3);
        s.shadows2012 = sliderDouble(values, 4);
        s.exposure.reset();
        s.contrast.reset();
        s.shadows.reset();
        return;
    }
    // Settings of an older process keep it, and every slider the record does not change: a
    // changed one goes under the name that process reads (also when 0: its Contrast defaults
    // to +25) and under the 2012 name beside it, for readers that take that one first.
    if (!s.processVersion) s.processVersion = std::string(process2003Version);
    const std::vector<double> before = developSliderValues(s);
    const auto changed = [&](std::size_t index) {
        return index < values.size() && (index >= before.size() || values[index] != before[index]);
    };
    const auto value = [&](std::size_t index) { return index < values.size() ? values[index] : 0.0; };
    if (changed(0)) {
        s.exposure = value(0);
        s.exposure2012 = sliderDouble(values, 0);
    }
    if (changed(3)) {
        s.contrast = value(3);
        s.contrast2012 = sliderDouble(values, 3);
    }
    if (changed(4)) s.shadows2012 = sliderDouble(values, 4);
}

bool isEntirelyNeutral(const Payload& p) {
    return std::none_of(p.values.begin(), p.values.end(),
                        [](double v) { return std::fabs(v) >= sliderNeutralMagnitude; }) &&
           isDefaultProfileName(p.profileName) && !p.printSimulation && !p.cmykSimulation && !p.denoise &&
           !straightenIsVisible(p.straighten) && toneCurveIsIdentity(p.toneCurve) && !hasText(p.lutPath) &&
           !hasText(p.lutName) && !hasText(p.ofxPlugin) && colorWheelsAreNeutral(p.colorWheels) &&
           cropIsFullFrame(p.crop) && hslCurvesAreNeutral(p.hslCurves);
}

}  // namespace

namespace RawDevelopClipboard {

Payload payloadFromXMP(const CameraRawSettings& s) {
    Payload p;
    p.values = developSliderValues(s);
    p.profileName = s.cameraProfile;
    p.preserveHighlights = s.preserveHighlights.value_or(true);
    p.preserveColors = s.preserveColors.value_or(true);
    p.printSimulation = s.printSimulation.value_or(false);
    p.cmykSimulation = s.cmykSimulation.value_or(false);
    p.denoise = s.denoise.value_or(false);
    p.lutPath = nonEmpty(s.lutPath);
    p.lutName = nonEmpty(s.lutName);
    p.ofxPlugin = nonEmpty(s.ofxPlugin);
    p.ofxParams = nonEmpty(s.ofxParams);
    if (auto curve = toneCurvePointsFromXMP(s)) p.toneCurve = std::move(*curve);
    if (s.pbStraighten) {
        // A value beyond the float range would leave the record without a JSON form.
        const auto straighten = static_cast<float>(*s.pbStraighten);
        p.straighten = std::isfinite(straighten) ? straighten : 0;
    }
    p.crop = normalizedCrop(s);
    p.lutDomain = s.lutDomain.value_or(0);
    p.lutEnabled = s.lutEnabled.value_or(true);
    p.ofxEnabled = s.ofxEnabled.value_or(true);
    p.wheelsEnabled = s.wheelsEnabled.value_or(true);
    p.hslEnabled = s.hslEnabled.value_or(true);
    if (auto wheels = colorWheelsValuesFromXMP(s)) p.colorWheels = std::move(*wheels);
    if (auto curves = hslCurvesValuesFromXMP(s)) p.hslCurves = std::move(*curves);
    return p;
}

Payload payloadFromXMP(const std::optional<CameraRawSettings>& settings) {
    return settings ? payloadFromXMP(*settings) : Payload{};
}

Payload payloadFromXMP(const XMPMetadata& metadata) { return payloadFromXMP(metadata.cameraRawSettings); }

}  // namespace RawDevelopClipboard

CameraRawSettings storePayloadInCameraRawSettings(const Payload& p, CameraRawSettings s) {
    // Fields no record carries: the record's values replace them.
    for (auto field : {&CameraRawSettings::highlights, &CameraRawSettings::highlights2012, &CameraRawSettings::whites,
                       &CameraRawSettings::whites2012, &CameraRawSettings::blacks, &CameraRawSettings::blacks2012}) {
        (s.*field).reset();
    }
    s.contrast2.reset();
    s.contrast3.reset();
    s.contrast4.reset();

    const auto& v = p.values;
    storeToneSliders(v, s);
    s.temperature = roundedSliderValue(1, v);
    s.tint = roundedSliderValue(2, v);
    s.saturation = roundedSliderValue(5, v);
    s.saturationSmart = roundedSliderValue(6, v);
    s.saturationLab = roundedSliderValue(7, v);
    s.vibrance = roundedSliderValue(8, v);
    s.density = roundedSliderValue(9, v);
    s.densitySmart = roundedSliderValue(10, v);
    s.grainAmount = roundedSliderValue(11, v);

    s.cameraProfile = isDefaultProfileName(p.profileName) ? std::nullopt : p.profileName;

    // Switches are stored only where they differ from what their absence means.
    s.preserveHighlights = p.preserveHighlights ? std::nullopt : std::optional(false);
    s.preserveColors = p.preserveColors ? std::nullopt : std::optional(false);
    s.printSimulation = p.printSimulation ? std::optional(true) : std::nullopt;
    s.cmykSimulation = p.cmykSimulation ? std::optional(true) : std::nullopt;
    s.denoise = p.denoise ? std::optional(true) : std::nullopt;

    s.lutPath = nonEmpty(p.lutPath);
    s.lutName = hasText(p.lutName) ? p.lutName : (hasText(p.lutPath) ? lutNameFromPath(*p.lutPath) : std::nullopt);
    s.lutDomain = p.lutDomain != 0 ? std::optional(p.lutDomain) : std::nullopt;
    const bool lutStored = s.lutPath || s.lutName;
    s.lutEnabled = lutStored && !p.lutEnabled ? std::optional(false) : std::nullopt;

    if (hasText(p.ofxPlugin)) {
        s.ofxPlugin = p.ofxPlugin;
        s.ofxParams = nonEmpty(p.ofxParams);
        s.ofxEnabled = p.ofxEnabled ? std::nullopt : std::optional(false);
    } else {
        s.ofxPlugin.reset();
        s.ofxParams.reset();
        s.ofxEnabled.reset();
    }

    s.pbCurve = toneCurveIsIdentity(p.toneCurve) ? std::nullopt : std::optional(toneCurveXMPString(p.toneCurve));
    s.pbStraighten = straightenIsVisible(p.straighten) ? std::optional(static_cast<double>(p.straighten)) : std::nullopt;

    if (cropIsFullFrame(p.crop) || !cropIsAcceptable(p.crop)) {
        s.hasCrop = false;
        s.cropLeft.reset();
        s.cropTop.reset();
        s.cropRight.reset();
        s.cropBottom.reset();
    } else {
        s.hasCrop = true;
        s.cropLeft = p.crop.left;
        s.cropTop = p.crop.top;
        s.cropRight = p.crop.right;
        s.cropBottom = p.crop.bottom;
    }

    s.pbColorWheels = colorWheelsXMPString(p.colorWheels);
    s.wheelsEnabled = s.pbColorWheels && !p.wheelsEnabled ? std::optional(false) : std::nullopt;
    s.pbHSLCurves = hslCurvesXMPString(p.hslCurves);
    s.hslEnabled = s.pbHSLCurves && !p.hslEnabled ? std::optional(false) : std::nullopt;

    s.hasSettings = !isEntirelyNeutral(p);
    return s;
}

}  // namespace vt
