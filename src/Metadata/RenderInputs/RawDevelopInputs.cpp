// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/RenderInputs/RawDevelopInputs.h"

#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Metadata/RenderInputs/RawColorProfiles.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"

#include <algorithm>
#include <cctype>

namespace vt {

namespace {

// Turns an image's stored Camera Raw settings into the plain record that rendering uses. load
// reads the metadata and passes its settings to initFromXMP, which fills the fields one by one.
// Absent values become neutral ones, and text that names a file or plug-in is filtered or looked
// up first.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

// The LUT reader opens whatever path it is given, and a sidecar can name any file: only a
// path that names a .cube file (in any case) reaches it.
std::optional<std::string> cubeFilePath(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // "looks/Warm.CUBE" gives ".CUBE", lowered to ".cube" and accepted. A file named just ".cube"
    // has no extension by the filesystem rules and is refused.
    std::string extension = std::filesystem::path(*text).extension().string();
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != ".cube") return std::nullopt;
    return text;
}

}  // namespace

RawDevelopInputs RawDevelopInputs::initFromXMP(const std::optional<CameraRawSettings>& settings) {
    RawDevelopInputs inputs;
    if (!settings) return inputs;
    const CameraRawSettings& s = *settings;
    inputs.values = developSliderValues(s);
    // The sidecar holds a profile name, not a path; a name that is not in the profile list leaves
    // this empty.
    inputs.iccPath = RawColorProfiles::iccPath(s.cameraProfile);
    // The fallbacks here and below equal the member defaults in the header. Change both together,
    // or settings with absent fields would no longer match a record made from no settings.
    inputs.preserveHighlights = s.preserveHighlights.value_or(true);
    inputs.preserveColors = s.preserveColors.value_or(true);
    inputs.printSimulation = s.printSimulation.value_or(false);
    inputs.lutPath = cubeFilePath(s.lutPath);
    inputs.lutName = nonEmpty(s.lutName);
    inputs.cmykSimulation = s.cmykSimulation.value_or(false);
    inputs.toneCurve = toneCurvePointsFromXMP(s);
    inputs.straighten = s.pbStraighten ? static_cast<float>(*s.pbStraighten) : 0.0f;
    inputs.crop = normalizedCrop(s);
    inputs.lutDomain = s.lutDomain.value_or(0);
    inputs.colorWheels = colorWheelsValuesFromXMP(s);
    inputs.hslCurves = hslCurvesValuesFromXMP(s);
    inputs.lutEnabled = s.lutEnabled.value_or(true);
    inputs.wheelsEnabled = s.wheelsEnabled.value_or(true);
    inputs.hslEnabled = s.hslEnabled.value_or(true);
    inputs.ofxPlugin = nonEmpty(s.ofxPlugin);
    // Absent or empty text leaves the parameters unset and is not parsed.
    if (const auto params = nonEmpty(s.ofxParams)) inputs.ofxParams = ofxParamsFromString(*params);
    inputs.ofxEnabled = s.ofxEnabled.value_or(true);
    inputs.denoise = s.denoise.value_or(false);
    return inputs;
}

RawDevelopInputs RawDevelopInputs::load(const std::filesystem::path& imageURL) {
    XMPSidecarManager manager;
    const std::optional<XMPMetadata> metadata = manager.metadata(imageURL);
    // No metadata and metadata without Camera Raw settings give the same neutral record.
    if (!metadata) return initFromXMP(std::nullopt);
    return initFromXMP(metadata->cameraRawSettings);
}

}  // namespace vt
