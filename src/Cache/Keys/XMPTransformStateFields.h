// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/XMPTransformState.h"

#include <utility>

namespace vt::detail {

// Calls f(key, field) for every field of the state, in declared order. One list serves the
// JSON form and the hash, so that no field can be forgotten in one of them.
template <class State, class F>
void forEachField(State& s, F&& f) {
    f("rotation", s.rotation);
    f("exposure", s.exposure);
    f("contrast", s.contrast);
    f("highlights", s.highlights);
    f("shadows", s.shadows);
    f("whites", s.whites);
    f("blacks", s.blacks);
    f("saturation", s.saturation);
    f("vibrance", s.vibrance);
    f("density", s.density);
    f("densitySmart", s.densitySmart);
    f("saturationSmart", s.saturationSmart);
    f("saturationLab", s.saturationLab);
    f("contrast2", s.contrast2);
    f("contrast3", s.contrast3);
    f("contrast4", s.contrast4);
    f("preserveColors", s.preserveColors);
    f("printSimulation", s.printSimulation);
    f("lutPath", s.lutPath);
    f("lutName", s.lutName);
    f("cmykSimulation", s.cmykSimulation);
    f("pbCurve", s.pbCurve);
    f("pbStraighten", s.pbStraighten);
    f("pbColorWheels", s.pbColorWheels);
    f("pbHSLCurves", s.pbHSLCurves);
    f("grain", s.grain);
    f("lutDomain", s.lutDomain);
    f("lutEnabled", s.lutEnabled);
    f("ofxPlugin", s.ofxPlugin);
    f("ofxParams", s.ofxParams);
    f("ofxEnabled", s.ofxEnabled);
    f("denoise", s.denoise);
    f("temperature", s.temperature);
    f("tint", s.tint);
    f("cropTop", s.cropTop);
    f("cropLeft", s.cropLeft);
    f("cropBottom", s.cropBottom);
    f("cropRight", s.cropRight);
    f("hasCrop", s.hasCrop);
    f("preserveHighlights", s.preserveHighlights);
    f("orientation", s.orientation);
}

}  // namespace vt::detail
