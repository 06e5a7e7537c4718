// SPDX-License-Identifier: GPL-3.0-or-later
// The edit view's side of the scope: the slot in the panel and the scheduling of scope jobs.
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "SkiaRaw/UI/PanelText.h"

#include <QPainter>

namespace vt {

RawScopeUpdater::Hooks PBSkiaRawEditView::makeScopeHooks() {
    RawScopeUpdater::Hooks hooks;
    hooks.slotEnabled = [this] { return model_.scopeSlotEnabled; };
    hooks.wantsScopeHistogram = [this] { return pbHostWantsScopeHistogram(); };
    hooks.hasSource = [this] { return model_.scopeSource != nullptr; };
    hooks.snapshot = [this] {
        RawScopeSnapshot s;
        s.values = pbScopeAdjustValues(model_);
        s.preserveHighlights = model_.preserveHighlights();
        s.generation = decoder_.generation();
        s.wantsCurveHistograms = pbHostWantsCurveHistograms();
        s.proxy = model_.scopeSource;
        return s;
    };
    hooks.generation = [this] { return decoder_.generation(); };
    hooks.deliverScope = [this](std::shared_ptr<const std::vector<std::uint8_t>> bytes, int count) {
        pbHostDeliverScopeHistogram(std::move(bytes), count);
    };
    hooks.deliverCurves = [this](const std::array<float, 64>& before, const std::array<float, 64>& after) {
        pbHostDeliverCurveHistograms(before, after);
    };
    return hooks;
}

void PBSkiaRawEditView::setScopeSlotEnabled(bool enabled) {
    if (enabled == model_.scopeSlotEnabled) return;
    model_.scopeSlotEnabled = enabled;
    clampPanelScroll();
    setNeedsRender();
    pbHostScopeFrameChanged();
    if (enabled) scheduleScopeUpdate();
}

void PBSkiaRawEditView::scheduleScopeUpdate() {
    // Every edit that refreshes the scope also re-checks the film-engine bake.
    if (film_) film_->scheduleUpdate();
    // The model may ask before the updater exists, while the view is being built.
    if (scopeUpdater_) scopeUpdater_->schedule();
}

void PBSkiaRawEditView::runScopeUpdate() {
    if (scopeUpdater_) scopeUpdater_->run();
}

void PBSkiaRawEditView::drawScopeSlotOn(QPainter& painter, const PBRawLayout& layout) {
    if (layout.scopeRect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    pbFillRoundRect(painter, layout.scopeRect, 4, 0xFF0A0A0B);
    painter.restore();
}

}  // namespace vt
