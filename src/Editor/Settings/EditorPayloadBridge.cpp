// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Settings/EditorPayloadBridge.h"

#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Metadata/DevelopXMP/OFXParamsString.h"
#include "Metadata/RenderInputs/RawColorProfiles.h"

#include <algorithm>
#include <array>
#include <climits>

namespace vt {

using RawDevelopClipboard::Payload;

namespace {

// Carries the whole develop state between an edit view and a record, one free function per
// direction, with no state kept between calls. Reading queries the view getter by getter. Applying
// pushes the fields through the setters, then lets the palettes and the parameter panel follow the
// view, and ends with the curve and the profile. A curve that is too short, an empty wheel set or
// a default profile name is replaced by a neutral choice; the curve here is three x,y pairs on the
// diagonal.
const std::vector<float> kIdentityCurve = {0, 0, 0.5f, 0.5f, 1, 1};
const std::vector<double> kNeutralWheels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22};

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

Payload currentPayload(const RawEditSettingsView& view) {
    Payload p;
    std::array<float, 2 * kPayloadToneCurvePoints> buffer{};
    const int count = view.getToneCurvePoints(buffer.data(), kPayloadToneCurvePoints);
    // The view returns its full point count, which may exceed the buffer: with 20 points only 16
    // were copied, so 16 are kept and 32 floats assigned. A negative count gives an empty curve.
    const int kept = std::clamp(count, 0, kPayloadToneCurvePoints);
    p.toneCurve.assign(buffer.begin(), buffer.begin() + 2 * kept);
    p.values = view.adjustmentValues();
    p.profileName = view.selectedProfileName();
    p.preserveHighlights = view.preserveHighlights();
    p.preserveColors = view.preserveColors();
    p.printSimulation = view.printSimulation();
    p.cmykSimulation = view.cmykSimulation();
    p.lutPath = view.lutPath();
    p.lutName = view.lutName();
    p.straighten = view.straightenDeg();
    p.crop = view.crop();
    p.lutDomain = view.lutDomain();
    p.lutEnabled = view.lutEnabled();
    p.ofxPlugin = view.ofxPluginIdentifier();
    if (const auto params = view.ofxParams()) p.ofxParams = ofxParamsString(*params);
    p.ofxEnabled = view.ofxEnabled();
    p.colorWheels = view.colorWheelsValues();
    p.hslCurves = view.hslCurvePoints();
    p.wheelsEnabled = view.wheelsEnabled();
    p.hslEnabled = view.hslEnabled();
    p.denoise = view.denoise();
    return p;
}

void applyPayload(RawEditSettingsView& view, const Payload& p, const PayloadApplyContext& context) {
    // Fewer than four floats make less than two points, too few for a curve.
    const std::vector<float>& curve = p.toneCurve.size() >= 4 ? p.toneCurve : kIdentityCurve;
    view.setAdjustmentValues(p.values);
    view.setPreserveHighlights(p.preserveHighlights);
    view.setPreserveColors(p.preserveColors);
    view.setPrintSimulation(p.printSimulation);
    view.setCMYKSimulation(p.cmykSimulation);
    view.setDenoise(p.denoise);

    // Stays empty without a resolver or when it finds no file; the view still gets the stored path
    // and name.
    std::optional<std::string> resolved;
    if (context.resolveLUT) {
        if (const auto file = context.resolveLUT(p.lutName, p.lutPath)) resolved = file->string();
    }
    view.setLUTPath(p.lutPath, p.lutName, resolved);

    view.setStraightenDeg(p.straighten);
    view.setCrop(p.crop);
    // Domain codes are small; a stored value beyond 32 bits is no domain the view knows.
    const bool domainFits = p.lutDomain >= INT_MIN && p.lutDomain <= INT_MAX;
    view.setLUTDomain(domainFits ? static_cast<std::int32_t>(p.lutDomain) : 0);
    view.setLUTEnabled(p.lutEnabled);

    const std::optional<std::string> plugin = nonEmpty(p.ofxPlugin);
    std::optional<std::string> label;
    if (plugin) label = context.pluginLabel ? context.pluginLabel(*plugin) : *plugin;
    view.setOFXPlugin(plugin, label);
    view.setOFXParams(p.ofxParams ? std::optional(ofxParamsFromString(*p.ofxParams)) : std::nullopt);
    view.setOFXEnabled(p.ofxEnabled);

    view.setColorWheelsValues(p.colorWheels.empty() ? kNeutralWheels : p.colorWheels);
    view.setHSLCurvePoints(p.hslCurves);
    view.setWheelsEnabled(p.wheelsEnabled);
    view.setHslEnabled(p.hslEnabled);

    // These callbacks read from the view, so they must come after the wheel, HSL and plug-in
    // setters above.
    if (context.refreshOpenPalettes) context.refreshOpenPalettes();
    if (context.syncOFXPanel) context.syncOFXPanel();

    // Two floats make a point, so an odd trailing float is dropped: 7 floats give 3 points.
    const int count = static_cast<int>(curve.size() / 2);
    view.setToneCurvePoints(curve.data(), count);
    if (context.curveWidgetPoints) context.curveWidgetPoints(curve.data(), count);

    // The dereference relies on the default test also covering an absent name. A name the view
    // does not offer leaves its selection unchanged.
    view.selectProfileNamed(isDefaultProfileName(p.profileName) ? std::string(RawColorProfiles::kBuiltInName) : *p.profileName);
}

}  // namespace vt
