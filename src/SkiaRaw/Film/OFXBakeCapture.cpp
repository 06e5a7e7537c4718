// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Film/OFXBakeCapture.h"

#include "SkiaRaw/Model/PBRawEditModel.h"

namespace vt {

namespace {
// Copies the edit model's state into plain values for off-screen develops and for a bake's
// signature. pbCaptureOFXBake gets its develop record from pbFilmDevelopValues, which may first
// have the model measure its anchors, and then reads the develop state and colour settings.
// Textures are represented in the signature by their identifiers.
std::uint32_t idOf(const TextureRef& image) { return image ? image->uniqueID() : 0; }
}  // namespace

PBAdjustValues pbFilmDevelopValues(PBRawEditModel& model) {
    PBAdjustValues v = model.adjustValues();
    // Neutral values go in first, so that whatever the model holds for an effect that is off does
    // not reach the develop.
    v.printL0 = 0;
    v.printL1 = 1;
    v.desatWhiteMax = 1;
    v.cmykDebug = 0;
    // The comparison is strict: a slider at 0 or exactly at the threshold skips the measurement,
    // while -0.01 runs it.
    if (model.develop().adjust()[8] < -0.001f) {
        model.ensureDesatWhiteMax();
        v.desatWhiteMax = model.develop().desatWhiteMax();
    }
    if (model.printSimulation()) {
        model.ensurePrintSimBounds();
        v.printL0 = model.develop().printL0();
        v.printL1 = model.develop().printL1();
    }
    return v;
}

RawFilmEngine::Capture pbCaptureOFXBake(PBRawEditModel& model, const TextureRef& fullRaster) {
    RawFilmEngine::Capture c;
    // Has to come before the signature reads printL0 and printL1 below: with print simulation on,
    // this call measures them, and earlier reads could put outdated bounds into the signature.
    c.values = pbFilmDevelopValues(model);
    const RawDevelopState& develop = model.develop();
    const bool printSimulation = model.printSimulation();
    c.source = fullRaster;
    c.preserveHighlights = model.preserveHighlights();

    const RawColorSettings& colors = model.colors();
    OFXBakeSignatureInputs& s = c.signature;
    s.adjust = develop.adjust();
    s.preserveColors = model.preserveColors();
    s.preserveHighlights = model.preserveHighlights();
    s.printSimulation = printSimulation;
    s.cmykSimulation = model.cmykSimulation();
    s.curveOn = colors.curveOn();
    s.lutEnabled = colors.lutEnabled();
    s.wheelsEnabled = colors.wheelsEnabled();
    s.hslEnabled = colors.hslEnabled();
    s.printL0 = develop.printL0();
    s.printL1 = develop.printL1();
    s.curveLUT = idOf(colors.curveLUT());
    s.lutImage = idOf(colors.lutImage());
    s.lutSize = colors.lutSize();
    s.lutDomain = colors.lutDomain();
    s.wheels = colors.wheels();
    s.hslLUT = idOf(colors.hslLUT());
    s.fullRaster = idOf(fullRaster);
    return c;
}

}  // namespace vt
