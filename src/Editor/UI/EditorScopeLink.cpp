// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorScopeLink.h"

#include "Editor/Preferences/EditorDisplayPreferences.h"
#include "Editor/UI/EditorWindowController.h"
#include "SkiaRaw/UI/PBScopeRendererView.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <cmath>

namespace vt {

// Keeps one scope widget in step with the preferred backend and the edit view's scope slot. A
// backend update builds or drops the widget and then lays it out, and each histogram goes to
// whichever renderer is present. View and widget are held through QPointer, so the raw renderer
// pointer is handed out only while its widget lives.
EditorScopeLink::EditorScopeLink(EditorWindowController& controller, PBSkiaRawEditView& view)
    : QObject(&controller), controller_(controller), view_(&view) {
    setObjectName(QStringLiteral("EditorScopeLink"));
}

// Finds the link by the name its constructor sets, among direct children; null when there is none.
EditorScopeLink* EditorScopeLink::of(const EditorWindowController& controller) {
    return controller.findChild<EditorScopeLink*>(QStringLiteral("EditorScopeLink"), Qt::FindDirectChildrenOnly);
}

void EditorScopeLink::updateScopeBackend() {
    if (!view_) return;
    const PBScopeBackend wanted = scopeBackendPreference();
    // Nothing is rebuilt when none is both wanted and set, or when the wanted backend still has
    // its widget. A widget deleted elsewhere makes scopeView() null, so the same backend is built
    // again.
    if (wanted == PBScopeBackend::none) {
        if (scopeBackend_ == PBScopeBackend::none) return;
    } else if (scopeBackend_ == wanted && scopeView()) {
        return;
    }
    PBScopeRendererView* made = nullptr;
    if (wanted != PBScopeBackend::none) {
        made = PBMakeScopeRendererView(wanted, QRect(), view_);
        // The wgpu renderer is not in this build: its choice shows the NanoVG scope.
        if (!made) made = PBMakeScopeRendererView(PBScopeBackend::nanoVG, QRect(), view_);
    }
    // With none wanted, made is null: the old widget goes and the slot is switched off below.
    if (scopeWidget_) delete scopeWidget_.data();
    scopeView_ = made;
    scopeWidget_ = made ? made->widget() : nullptr;
    // The wanted backend, not the fallback's: a "wgpu" preference is not rebuilt next time.
    scopeBackend_ = wanted;
    if (scopeWidget_) scopeWidget_->show();
    view_->setScopeSlotEnabled(scopeWidget_ != nullptr);
    layoutScopeView();
}

void EditorScopeLink::layoutScopeView() {
    if (scopeWidget_ && view_) {
        const platform::Rect frame = view_->scopeFrame();
        // Edges on whole pixels of the window's screen.
        const QWidget* window = scopeWidget_->window() ? scopeWidget_->window() : controller_.window();
        const double scale = window ? window->devicePixelRatioF() : 1.0;
        // At scale 1.5 an edge at 10.4 becomes round(15.6) / 1.5 = 10.67, which the rectangle then
        // rounds to 11.
        auto aligned = [scale](double v) { return std::round(v * scale) / scale; };
        const double left = aligned(frame.minX()), top = aligned(frame.minY());
        const double right = aligned(frame.maxX()), bottom = aligned(frame.maxY());
        const QRect rect(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                         static_cast<int>(std::lround(right - left)), static_cast<int>(std::lround(bottom - top)));
        const bool hidden = right - left < kMinimumSide || bottom - top < kMinimumSide;
        scopeWidget_->setHidden(hidden);
        scopeWidget_->setGeometry(rect);
        if (!hidden) {
            scopeWidget_->raise();
            scopeWidget_->update();
        }
    }
    // Runs even without a scope widget, and after the raise above, so that the curve is stacked
    // last.
    controller_.layoutCurveWidget();
}

void EditorScopeLink::routeScopeHistogram(const std::shared_ptr<const std::vector<std::uint8_t>>& density, int size) {
    PBScopeRendererView* scope = scopeView();
    if (!scope) return;
    // Without a density image the renderer gets a null one of size 0, and its marker is left as it
    // was.
    if (!density || size < 1) {
        scope->updateHistogram(nullptr, 0, 0);
        return;
    }
    scope->updateHistogram(density->data(), size, size);
    if (view_) {
        const auto [u, v] = view_->cameraWBMarkerUV();
        scope->setWBMarker(static_cast<float>(u), static_cast<float>(v), true);
    }
}

}  // namespace vt
