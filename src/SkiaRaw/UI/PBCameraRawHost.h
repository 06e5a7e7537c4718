// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"
#include "Platform/Foundation/Value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class PBSkiaRawEditView;

// The messages a host of the edit view may answer, one per callback plus the primary action
// and the film-engine render.
enum class PBCameraRawHostMessage {
    didClose,
    navigate,
    adjustmentsChanged,
    openColorWheels,
    openHSLCurves,
    choosePreset,
    chooseLUT,
    chooseOFX,
    openOFXParams,
    curveFrameChanged,
    scopeFrameChanged,
    scopeHistogram,
    curveHistograms,
    toolChanged,
    primaryActionTitle,
    requestPrimaryAction,
    renderOFXPlugin,
};

// An optional owner of the edit view that is offered every report before the view's own
// callbacks. Every method is optional: the view sends a message only when answers() says the
// host takes it, and otherwise runs the matching `on…` callback.
class PBCameraRawHost {
public:
    virtual ~PBCameraRawHost() = default;
    virtual bool answers(PBCameraRawHostMessage message) const = 0;

    virtual void editViewDidClose(PBSkiaRawEditView&) {}
    virtual void editViewNavigate(PBSkiaRawEditView&, int /*step*/) {}
    virtual void editViewAdjustmentsChanged(PBSkiaRawEditView&) {}
    virtual void editViewOpenColorWheels(PBSkiaRawEditView&) {}
    virtual void editViewOpenHSLCurves(PBSkiaRawEditView&) {}
    virtual void editViewChoosePreset(PBSkiaRawEditView&) {}
    virtual void editViewChooseLUT(PBSkiaRawEditView&) {}
    virtual void editViewChooseOFX(PBSkiaRawEditView&) {}
    virtual void editViewOpenOFXParams(PBSkiaRawEditView&) {}
    virtual void editViewCurveFrameChanged(PBSkiaRawEditView&, const platform::Rect& /*curveFrame*/) {}
    virtual void editViewScopeFrameChanged(PBSkiaRawEditView&, const platform::Rect& /*scopeFrame*/) {}
    // The vectorscope density image (count × count bytes), or none and 0 to clear the scope.
    virtual void editViewScopeHistogram(PBSkiaRawEditView&, std::shared_ptr<const std::vector<std::uint8_t>>,
                                        int /*count*/) {}
    virtual void editViewCurveHistograms(PBSkiaRawEditView&, const std::array<float, 64>& /*before*/,
                                         const std::array<float, 64>& /*after*/) {}
    virtual void editViewToolChanged(PBSkiaRawEditView&, const std::string& /*tool*/) {}
    virtual std::optional<std::string> editViewPrimaryActionTitle(PBSkiaRawEditView&) { return std::nullopt; }
    virtual void editViewDidRequestPrimaryAction(PBSkiaRawEditView&) {}
    // Renders the frame (bottom row first, RGBA floats) in place; an error text on failure.
    virtual std::optional<std::string> editViewRenderOFXPlugin(PBSkiaRawEditView&, const std::string& /*identifier*/,
                                                               float* /*rgba*/, int /*width*/, int /*height*/,
                                                               const Value& /*params*/) {
        return std::string("not implemented");
    }
};

}  // namespace vt
