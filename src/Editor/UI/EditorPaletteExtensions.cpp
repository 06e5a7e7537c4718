// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorPaletteExtensions.h"

#include "Editor/Plugins/OFXPluginLabel.h"
#include "Editor/UI/EditorPaletteBinding.h"
#include "Editor/UI/EditorStepping.h"
#include "Editor/UI/EditorWindowController.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

namespace vt {

// Fills the shared window hooks so that each editor window built later gets a palette binding and
// its view's open and navigate callbacks; the static flag matters because onBuilt is a list, and a
// second push would give a window two bindings.
void installEditorPaletteExtensions() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    EditorWindowExtensions& extensions = EditorWindowExtensions::shared();
    extensions.refreshOpenPalettes = [](EditorWindowController& controller) {
        // The binding is looked up at call time, so a window without one is skipped.
        if (EditorPaletteBinding* binding = EditorPaletteBinding::of(controller))
            binding->refreshOpenPalettesFromEditView();
    };
    // An identifier without a label is shown as itself.
    extensions.pluginLabel = [](const std::string& identifier) {
        return ofxPluginLabel(identifier).value_or(identifier);
    };
    extensions.onBuilt.push_back([](EditorWindowController& controller) {
        auto* binding = new EditorPaletteBinding(controller);
        // The cast gives null for another view class; that window keeps its binding but gets none
        // of these callbacks.
        auto* view = qobject_cast<PBSkiaRawEditView*>(controller.editView().widget());
        if (!view) return;
        QPointer<EditorPaletteBinding> weakBinding(binding);
        QPointer<EditorWindowController> weak(&controller);
        view->onOpenColorWheels = [weakBinding] {
            if (weakBinding) weakBinding->openColorWheels(true);
        };
        view->onOpenHSLCurves = [weakBinding] {
            if (weakBinding) weakBinding->openHSLCurves(true);
        };
        view->onNavigate = [weak](int step) {
            if (weak) navigateEditorWindow(*weak, step);
        };
    });
}

}  // namespace vt
