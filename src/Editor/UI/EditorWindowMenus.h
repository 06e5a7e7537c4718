// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Actions/DevelopMenuActions.h"
#include "Editor/Menus/MenuHoverPreview.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vt {

class EditorPopupMenu;
class EditorWindowController;

// The LUT and develop presets menus of one editor window, their hover preview, their
// actions and their two dialogs (save preset, choose a LUT file). A child of the window's
// controller. Main thread only.
class EditorWindowMenus : public QObject {
    Q_OBJECT

public:
    static constexpr int kPresetSnapshotLongEdge = 320;

    explicit EditorWindowMenus(EditorWindowController& controller);
    ~EditorWindowMenus() override;

    // The controller's, once installed.
    static EditorWindowMenus* of(const EditorWindowController& controller);

    void showLUTMenu();
    void showPresetsMenu();
    // The menu on screen, when one is.
    EditorPopupMenu* openMenu() const;

    void presetSavePicked();
    void lutChooseFilePicked();

    MenuHoverPreview& hover() { return hover_; }
    DevelopMenuActions& actions() { return actions_; }

    // The alert sound; tests replace it.
    static std::function<void()>& beep();

private:
    void show(std::vector<EditorMenuItem> items);
    void picked(const EditorMenuItem& item);
    void savePresetNamed(const std::string& typed);

    EditorWindowController& controller_;
    MenuHoverPreview hover_;
    DevelopMenuActions actions_;
    QPointer<EditorPopupMenu> menu_;
};

}  // namespace vt
