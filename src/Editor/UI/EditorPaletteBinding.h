// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace vt {

class EditorWindowController;

// The shared palettes (colour wheels, HSL curves, toolbox) on the side of one editor window:
// binds them to the window's controller with closures that read, open an undo step for and
// write back the edit view's values (persisting on commit), shows and hides them as the
// window becomes and resigns key, and reloads them after committed changes. A child of its
// controller; every closure holds the controller weakly. Main thread only.
class EditorPaletteBinding : public QObject {
    Q_OBJECT
public:
    explicit EditorPaletteBinding(EditorWindowController& controller);
    ~EditorPaletteBinding() override;

    // The binding of a controller (installed by installEditorWindowParts), or null.
    static EditorPaletteBinding* of(const EditorWindowController& controller);

    // Binds the palette to this window; shows it when asked to or when the user wants it.
    void openColorWheels(bool show);
    void openHSLCurves(bool show);
    // The palettes bound to this window reload the edit view's values, shown or not.
    void refreshOpenPalettesFromEditView();
    void windowDidBecomeKey();
    void windowDidResignKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* focus);

    QPointer<EditorWindowController> controller_;
};

}  // namespace vt
