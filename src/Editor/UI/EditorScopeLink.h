// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Scope/PBScopeBackend.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QWidget;

namespace vt {

class EditorWindowController;
class PBScopeRendererView;
class PBSkiaRawEditView;

// The vectorscope of an editor window: a scope view chosen by the "RawScopeBackend"
// preference, laid over the edit view's scope slot and fed with every density image and the
// camera white-balance marker the edit view computes. A child of the window's controller.
// Main thread only.
class EditorScopeLink : public QObject {
    Q_OBJECT

public:
    // Scope slots smaller than this (points) hide the scope view.
    static constexpr int kMinimumSide = 16;

    EditorScopeLink(EditorWindowController& controller, PBSkiaRawEditView& view);

    static EditorScopeLink* of(const EditorWindowController& controller);

    // Creates, replaces or removes the scope view to match the preference.
    void updateScopeBackend();
    void layoutScopeView();
    void routeScopeHistogram(const std::shared_ptr<const std::vector<std::uint8_t>>& density, int size);

    PBScopeRendererView* scopeView() const { return scopeWidget_ ? scopeView_ : nullptr; }
    QWidget* scopeWidget() const { return scopeWidget_; }
    PBScopeBackend scopeBackend() const { return scopeBackend_; }

private:
    EditorWindowController& controller_;
    QPointer<PBSkiaRawEditView> view_;
    PBScopeRendererView* scopeView_ = nullptr;
    QPointer<QWidget> scopeWidget_;
    PBScopeBackend scopeBackend_ = PBScopeBackend::none;
};

}  // namespace vt
