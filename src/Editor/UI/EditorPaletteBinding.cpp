// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorPaletteBinding.h"

#include "Editor/UI/EditorWindowController.h"
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/PBColorWheelsPalette.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBToolboxPalette.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <QWidget>

namespace vt {

namespace {

std::vector<float> toFloats(const std::vector<double>& values) { return {values.begin(), values.end()}; }
std::vector<double> toDoubles(const std::vector<float>& values) { return {values.begin(), values.end()}; }

// The three closures a model palette takes from a window, over one kind of values.
template <class Read, class Write, class Undo>
void bindShell(PBModelPaletteShell& palette, EditorWindowController& controller, Read read, Write write, Undo undo) {
    QPointer<EditorWindowController> weak(&controller);
    palette.owner = &controller;
    palette.readValues = [weak, read] { return weak ? toFloats(read(*weak)) : std::vector<float>{}; };
    palette.beginGesture = [weak, undo] {
        if (weak) undo(*weak);
    };
    palette.writeValues = [weak, write](const std::vector<float>& values, bool commit) {
        if (!weak) return;
        write(*weak, toDoubles(values));
        if (commit) weak->persist();
    };
}

PBSkiaRawEditView* skiaView(const EditorWindowController& controller) {
    return qobject_cast<PBSkiaRawEditView*>(controller.editView().widget());
}

}  // namespace

EditorPaletteBinding::EditorPaletteBinding(EditorWindowController& controller)
    : QObject(&controller), controller_(&controller) {
    setObjectName(QStringLiteral("EditorPaletteBinding"));
    if (QWidget* window = controller.window()) window->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &EditorPaletteBinding::focusWindowChanged);
}

void EditorPaletteBinding::focusWindowChanged(QWindow* focus) {
    if (!controller_ || controller_->closed() || !controller_->window()) return;
    if (focus && focus == controller_->window()->windowHandle()) return;
    // A menu or tool tip takes the keyboard while it is open (the LUT menu, a combo box's
    // list): the window stays the key one, and dismissing the menu changes nothing else.
    if (focus && (focus->type() == Qt::Popup || focus->type() == Qt::ToolTip)) return;
    // The keyboard went into a palette: the window it serves stays the key one.
    if (focus)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == focus && qobject_cast<PBPalettePanel*>(top)) return;
    // Focus left for another window or application (also from a palette clicked last):
    // the palettes of this window go. Those of another editor window are left alone.
    windowDidResignKey();
}

EditorPaletteBinding::~EditorPaletteBinding() = default;

EditorPaletteBinding* EditorPaletteBinding::of(const EditorWindowController& controller) {
    return controller.findChild<EditorPaletteBinding*>(QString(), Qt::FindDirectChildrenOnly);
}


void EditorPaletteBinding::openColorWheels(bool show) {
    if (!controller_) return;
    PBColorWheelsPalette& palette = PBColorWheelsPalette::shared();
    // A change still pending for the previous owner is committed to it first.
    palette.model().flush();
    bindShell(
        palette, *controller_, [](EditorWindowController& c) { return c.editView().colorWheelsValues(); },
        [](EditorWindowController& c, const std::vector<double>& v) { c.editView().setColorWheelsValues(v); },
        [](EditorWindowController& c) {
            if (PBSkiaRawEditView* view = skiaView(c)) view->registerColorWheelsUndo();
        });
    palette.connectModel();
    if (show) palette.wantsVisible = true;
    else if (!palette.wantsVisible) return;
    palette.show(controller_->window());
    palette.model().load(palette.readValues());
}

void EditorPaletteBinding::openHSLCurves(bool show) {
    if (!controller_) return;
    PBHSLCurvesPalette& palette = PBHSLCurvesPalette::shared();
    // The HSL model has no delayed commit: an open gesture is simply closed for its owner.
    palette.model().settle();
    bindShell(
        palette, *controller_, [](EditorWindowController& c) { return c.editView().hslCurvePoints(); },
        [](EditorWindowController& c, const std::vector<double>& v) { c.editView().setHSLCurvePoints(v); },
        [](EditorWindowController& c) {
            if (PBSkiaRawEditView* view = skiaView(c)) view->registerHSLCurvesUndo();
        });
    palette.connectModel();
    if (show) palette.wantsVisible = true;
    else if (!palette.wantsVisible) return;
    palette.show(controller_->window());
    palette.model().load(palette.readValues());
}

void EditorPaletteBinding::refreshOpenPalettesFromEditView() {
    if (!controller_) return;
    PBColorWheelsPalette& wheels = PBColorWheelsPalette::shared();
    if (wheels.owner == controller_.data() && wheels.readValues) wheels.model().load(wheels.readValues());
    PBHSLCurvesPalette& curves = PBHSLCurvesPalette::shared();
    if (curves.owner == controller_.data() && curves.readValues) curves.model().load(curves.readValues());
}

void EditorPaletteBinding::windowDidBecomeKey() {
    if (!controller_) return;
    PBToolboxPalette& toolbox = PBToolboxPalette::shared();
    QPointer<EditorWindowController> weak = controller_;
    toolbox.owner = controller_.data();
    toolbox.activeToolProvider = [weak]() -> std::string {
        PBSkiaRawEditView* view = weak ? skiaView(*weak) : nullptr;
        return view ? view->activeToolID() : "zoom";
    };
    toolbox.pickTool = [weak](const std::string& tool) {
        if (PBSkiaRawEditView* view = weak ? skiaView(*weak) : nullptr) view->armTool(tool);
    };
    toolbox.show(controller_->window());
    toolbox.syncSelection();
    // Both palettes follow the key window, back in view only when the user wanted them.
    openColorWheels(false);
    openHSLCurves(false);
}

void EditorPaletteBinding::windowDidResignKey() {
    if (!controller_) return;
    PBToolboxPalette& toolbox = PBToolboxPalette::shared();
    if (toolbox.owner == controller_.data() && toolbox.panel()) toolbox.panel()->orderOut();
    // A pending change is committed to this window before its palettes go.
    PBColorWheelsPalette::shared().hideForOwner(controller_.data());
    PBHSLCurvesPalette::shared().hideForOwner(controller_.data());
}

bool EditorPaletteBinding::eventFilter(QObject* watched, QEvent* event) {
    if (controller_ && watched == controller_->window() && !controller_->closed()) {
        if (event->type() == QEvent::WindowActivate) windowDidBecomeKey();
        // A click into a palette makes the palette the active window under X11, unlike the
        // non-activating panels elsewhere; the editor window stays the one the palettes serve.
        else if (event->type() == QEvent::WindowDeactivate && !qobject_cast<PBPalettePanel*>(QApplication::activeWindow()))
            windowDidResignKey();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vt
