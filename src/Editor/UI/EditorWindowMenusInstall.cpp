// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorWindowMenusInstall.h"

#include "Editor/UI/EditorOFXPanelLink.h"
#include "Editor/UI/EditorScopeLink.h"
#include "Editor/UI/EditorWindowActions.h"
#include "Editor/UI/EditorWindowController.h"
#include "Editor/UI/EditorWindowMenus.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

namespace vt {

namespace {

// Both engines' edit views are this view; another (a test's) gets none of it.
PBSkiaRawEditView* skiaViewOf(EditorWindowController& controller) {
    // The cast yields null for a widget of another class, which is how attach() recognises a view
    // it must leave alone.
    return qobject_cast<PBSkiaRawEditView*>(controller.editView().widget());
}

// Runs for each new window through onBuilt. It creates the window's helper objects first and then
// points the view's callbacks at them; each callback finds its helper again when it fires instead
// of keeping a pointer to it.
void attach(EditorWindowController& controller) {
    PBSkiaRawEditView* view = skiaViewOf(controller);
    // Leaving here creates no helpers, so the lookups in the extension hooks find nothing for this
    // window and the hooks do nothing.
    if (!view) return;
    // No pointer is kept: the menus object is a child of the controller, which deletes it.
    new EditorWindowMenus(controller);
    new EditorOFXPanelLink(controller);
    new EditorScopeLink(controller, *view);

    // The callbacks are stored in the view, so they hold a guarded pointer that turns null if the
    // controller goes first.
    QPointer<EditorWindowController> self(&controller);
    view->onChooseLUT = [self] {
        if (auto* menus = self ? EditorWindowMenus::of(*self) : nullptr) menus->showLUTMenu();
    };
    view->onChoosePreset = [self] {
        if (auto* menus = self ? EditorWindowMenus::of(*self) : nullptr) menus->showPresetsMenu();
    };
    view->onChooseOFX = [self] {
        if (auto* link = self ? EditorOFXPanelLink::of(*self) : nullptr) link->showOFXMenu();
    };
    view->onOpenOFXParams = [self] {
        if (auto* link = self ? EditorOFXPanelLink::of(*self) : nullptr) link->openOFXParamsPanel();
    };
    view->onSaveAlias = [self] {
        if (self) EditorWindowActions::saveAlias(*self);
    };
    view->onCancel = [self] {
        if (self) EditorWindowActions::cancelEditing(*self);
    };
    view->onXMPFileDropped = [self](const std::filesystem::path& dropped) {
        if (self) EditorWindowActions::applyDroppedXMP(*self, dropped);
    };
    view->onScopeFrameChanged = [self] {
        if (auto* scope = self ? EditorScopeLink::of(*self) : nullptr) scope->layoutScopeView();
    };
    view->onScopeHistogram = [self](std::shared_ptr<const std::vector<std::uint8_t>> density, int size) {
        if (auto* scope = self ? EditorScopeLink::of(*self) : nullptr) scope->routeScopeHistogram(density, size);
    };
}

}  // namespace

void installEditorWindowMenus() {
    auto& extensions = EditorWindowExtensions::shared();
    // A second call must not add attach again, or every later window would get two sets of
    // helpers.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Takes effect at the end of a window's construction, so windows already built are not
    // changed.
    extensions.onBuilt.push_back(&attach);
    // This hook and the two below take the window as an argument and look up its own helper, so
    // one function serves all windows.
    extensions.updateScopeBackend = [](EditorWindowController& controller) {
        if (auto* scope = EditorScopeLink::of(controller)) scope->updateScopeBackend();
    };
    extensions.syncOFXPanel = [](EditorWindowController& controller) {
        if (auto* link = EditorOFXPanelLink::of(controller)) link->syncOFXPanel();
    };
    extensions.closeOFXParamsPanel = [](EditorWindowController& controller) {
        if (auto* link = EditorOFXPanelLink::of(controller)) link->closeOFXParamsPanel();
    };
}

}  // namespace vt
