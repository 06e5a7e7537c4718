// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"
#include "Platform/Foundation/Value.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

namespace vt {

class EditorPopupMenu;
class EditorWindowController;
class OFXParamsPanelController;
class PBFilmEngineBackend;

// An editor window's side of its OpenFX plug-in: the menu that picks the plug-in (or
// "None"), the floating parameter panel (at most one, for the view's plug-in), the panel's
// callbacks into the window and the scan that precedes the first panel. A child of the
// window's controller. Main thread only, but for the plug-in listing and the scan.
class EditorOFXPanelLink : public QObject {
    Q_OBJECT

public:
    explicit EditorOFXPanelLink(EditorWindowController& controller);
    ~EditorOFXPanelLink() override;

    static EditorOFXPanelLink* of(const EditorWindowController& controller);

    // Lists the renderable plug-ins off the main thread, then shows the menu.
    void showOFXMenu();
    void presentOFXMenu(const ValueArray& plugins);
    EditorPopupMenu* openMenu() const;
    void ofxMenuItemPicked(const EditorMenuItem& item);

    // Shows the panel of the view's plug-in, building it when needed.
    void openOFXParamsPanel();
    // Closes the panel when the view is on another plug-in or none; else the panel takes the
    // view's values.
    void syncOFXPanel();
    // Closes the panel, which commits what it has not yet reported.
    void closeOFXParamsPanel();
    OFXParamsPanelController* panel() const { return panel_.get(); }

    // The film engine the menu and the panel talk to; tests give their own.
    static std::function<PBFilmEngineBackend&()>& engine();
    // Opens the film-engine download page; unset: nothing.
    static std::function<void()>& openFilmEngineDownloadPage();
    static constexpr int kPresetSnapshotLongEdge = 320;

private:
    void openPanel(bool afterScan);
    void scanPluginsThenShowPanel();
    void panelChanged(const std::string& identifier, const ValueMap& values, bool commit);
    void panelClosed();
    void installPanelPresetCallbacks(OFXParamsPanelController& panel);

    EditorWindowController& controller_;
    std::unique_ptr<OFXParamsPanelController> panel_;
    QPointer<EditorPopupMenu> menu_;
};

}  // namespace vt
