// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorOFXPanelLink.h"

#include "Editor/Menus/OFXPluginMenuModel.h"
#include "Editor/OFX/OFXParamsValues.h"
#include "Editor/UI/EditorPopupMenu.h"
#include "Editor/UI/EditorWindowController.h"
#include "Editor/UI/PresetNameSheet.h"
#include "OFX/Bridge/PBFilmEngineBridge.h"
#include "OFX/UI/OFXParamsPanelController.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Utils/Logging/Log.h"

#include <QWidget>

namespace vt {

// Ties an editor window to its OpenFX plug-in menu and parameter panel. The engine lists plug-ins
// on a worker queue, the menu is shown on the main thread, and a pick is written to the edit view,
// persisted and followed by opening or syncing the panel. The edit view holds the current plug-in
// and values: the panel is filled from it and reports changes back through panelChanged(). Queued
// work and panel callbacks hold a QPointer to the link, because the window can close before they
// run.
std::function<PBFilmEngineBackend&()>& EditorOFXPanelLink::engine() {
    static platform::detail::NoDestructor<std::function<PBFilmEngineBackend&()>> engine(
        []() -> PBFilmEngineBackend& { return PBFilmEngineBridge::engine(); });
    return *engine;
}

std::function<void()>& EditorOFXPanelLink::openFilmEngineDownloadPage() {
    static platform::detail::NoDestructor<std::function<void()>> open;
    return *open;
}

EditorOFXPanelLink::EditorOFXPanelLink(EditorWindowController& controller)
    : QObject(&controller), controller_(controller) {
    // of() searches for this exact name, so the two strings must change together.
    setObjectName(QStringLiteral("EditorOFXPanelLink"));
}

EditorOFXPanelLink::~EditorOFXPanelLink() {
    if (menu_) {
        // The window is going: nothing may reach it from the menu any more.
        menu_->onClose = nullptr;
        menu_->dismiss();
    }
    // Unlike closeOFXParamsPanel(), this path commits nothing: with onChanged cleared, values not
    // yet reported are dropped.
    if (panel_) {
        // The window is gone: whatever the panel still reports has nowhere to go.
        panel_->model().onChanged = nullptr;
        panel_->model().onClosed = nullptr;
        panel_.reset();
    }
}

EditorOFXPanelLink* EditorOFXPanelLink::of(const EditorWindowController& controller) {
    return controller.findChild<EditorOFXPanelLink*>(QStringLiteral("EditorOFXPanelLink"), Qt::FindDirectChildrenOnly);
}

EditorPopupMenu* EditorOFXPanelLink::openMenu() const { return menu_.data(); }

void EditorOFXPanelLink::showOFXMenu() {
    // Listing may scan and load plug-in bundles: never on the main thread.
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([self = QPointer<EditorOFXPanelLink>(this)] {
        // The worker only carries `self` along; it is tested on the main thread, where the link
        // lives.
        ValueArray plugins = engine()().renderablePlugins();
        platform::onMain([self, plugins = std::move(plugins)] {
            if (self) self->presentOFXMenu(plugins);
        });
    });
}

void EditorOFXPanelLink::presentOFXMenu(const ValueArray& plugins) {
    QWidget* view = controller_.editView().widget();
    // The view can have gone while the plug-ins were being listed.
    if (!view) return;
    if (menu_) menu_->dismiss();
    auto* menu = new EditorPopupMenu(buildOFXPluginMenu(plugins, controller_.editView().ofxPluginIdentifier(),
                                                        PBFilmEngineBridge::shouldOfferEngineDownload()),
                                     view);
    menu->onPick = [this](const EditorMenuItem& item) {
        if (item.action == EditorMenuItem::Action::ofxPicked) ofxMenuItemPicked(item);
        else if (item.action == EditorMenuItem::Action::downloadFilmEngine && openFilmEngineDownloadPage())
            openFilmEngineDownloadPage()();
    };
    // Stored before the popup opens, so openMenu() already finds it while popUpIn() runs.
    menu_ = menu;
    menu->popUpIn(view);
}

void EditorOFXPanelLink::ofxMenuItemPicked(const EditorMenuItem& item) {
    RawEditSettingsView& view = controller_.editView();
    const std::optional<std::string> current = view.ofxPluginIdentifier();
    // An item without a represented object means no plug-in: the view is cleared and
    // syncOFXPanel() then closes an open panel.
    if (!item.representedObject) {
        view.setOFXPlugin(std::nullopt, std::nullopt);
        if (current) view.setOFXParams(std::nullopt);
        controller_.persist();
        syncOFXPanel();
        return;
    }
    // Compared with the identifier read before setOFXPlugin() replaces it. Picking "a" while "a"
    // is in use keeps the parameters; picking it while "b" or nothing is in use clears them.
    const bool same = current == item.representedObject;
    view.setOFXPlugin(item.representedObject, item.title);
    // A newly picked plug-in starts from its own defaults; the one in use keeps its values.
    if (!same) view.setOFXParams(std::nullopt);
    // Persisted before the panel is opened, so the choice is kept even if no panel can be shown.
    controller_.persist();
    openOFXParamsPanel();
}

void EditorOFXPanelLink::openOFXParamsPanel() { openPanel(false); }

// Refreshes a panel already on the view's plug-in, starts a scan when the engine has discovered
// nothing, or else replaces the panel. With nothing discovered, openPanel(false) scans and comes
// back as openPanel(true); if the list is still empty, that call logs and stops.
void EditorOFXPanelLink::openPanel(bool afterScan) {
    RawEditSettingsView& view = controller_.editView();
    const std::optional<std::string> identifier = view.ofxPluginIdentifier();
    if (!identifier) {
        syncOFXPanel();
        return;
    }
    if (panel_ && panel_->pluginIdentifier() == *identifier) {
        panel_->applyValues(ofxParamsValueMap(view.ofxParams()));
    } else if (engine()().discoveredIdentifiers().empty()) {
        // One scan per request: a sidecar can name a plug-in this machine does not have, and
        // scanning again would find nothing again, without end.
        if (afterScan) {
            VT_BLOG("⚠️ OpenFX plug-in not installed: " + *identifier);
            return;
        }
        scanPluginsThenShowPanel();
        return;
    } else {
        // The old panel goes first; its last values arrive under its own identifier, and
        // panelChanged() ignores them because the view is already on another plug-in.
        closeOFXParamsPanel();
        const auto& labelOf = EditorWindowExtensions::shared().pluginLabel;
        QPointer<EditorOFXPanelLink> self(this);
        panel_ = std::make_unique<OFXParamsPanelController>(
            *identifier, labelOf ? labelOf(*identifier) : *identifier, ofxParamsValueMap(view.ofxParams()),
            [self, id = *identifier](const ValueMap& values, bool commit) {
                if (self) self->panelChanged(id, values, commit);
            },
            [self] {
                if (self) self->panelClosed();
            },
            engine()());
        installPanelPresetCallbacks(*panel_);
    }
    if (QWidget* window = panel_->window()) {
        window->show();
        window->raise();
    }
}

// The returned list is discarded: the call is made for the discovery it performs, which
// openPanel(true) then checks.
void EditorOFXPanelLink::scanPluginsThenShowPanel() {
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([self = QPointer<EditorOFXPanelLink>(this)] {
        (void)engine()().renderablePlugins();
        platform::onMain([self] {
            if (self) self->openPanel(true);
        });
    });
}

// Values go from the view to the panel here, so call it after the view's settings have changed.
void EditorOFXPanelLink::syncOFXPanel() {
    if (!panel_) return;
    const std::optional<std::string> identifier = controller_.editView().ofxPluginIdentifier();
    if (identifier && *identifier == panel_->pluginIdentifier()) {
        panel_->applyValues(ofxParamsValueMap(controller_.editView().ofxParams()));
        return;
    }
    closeOFXParamsPanel();
}

void EditorOFXPanelLink::closeOFXParamsPanel() {
    if (!panel_) return;
    // The close commits uncommitted values through onChanged, then onClosed drops the panel.
    panel_->closePalette();
    // Does nothing when panelClosed() has already emptied the pointer during the close.
    panel_.reset();
}

void EditorOFXPanelLink::panelChanged(const std::string& identifier, const ValueMap& values, bool commit) {
    if (!controller_.editView().widget()) return;
    // A panel closed because the view moved to another plug-in (a preset, a paste) still
    // reports its last values: they belong to its plug-in, not to the view's new one.
    if (controller_.editView().ofxPluginIdentifier() != identifier) return;
    // Commit and interactive are opposites: a report with commit false is set as interactive and
    // not persisted, while one with commit true is set as final and then persisted.
    controller_.editView().setOFXParamsInteractive(ofxParamsFromValueMap(values), !commit);
    if (commit) controller_.persist();
}

void EditorOFXPanelLink::panelClosed() { panel_.reset(); }

// Both requests are answered even when the window or view is gone: the completion then gets
// nullopt, so the panel is not left waiting.
void EditorOFXPanelLink::installPanelPresetCallbacks(OFXParamsPanelController& panel) {
    QPointer<EditorOFXPanelLink> self(this);
    panel.model().onRequestPresetName = [self](const std::string& suggested,
                                               OFXParamsPanelModel::NameCompletion completion) {
        QWidget* window = self ? self->controller_.window() : nullptr;
        if (!window) {
            completion(std::nullopt);
            return;
        }
        PresetNameSheet sheet;
        sheet.message = "Save plugin preset";
        sheet.informativeText =
            "The plugin's current parameters are saved under this name. A preset with the same name is replaced.";
        sheet.suggestedName = suggested;
        sheet.beginOn(window, std::move(completion));
    };
    panel.model().onRequestSnapshot = [self](int longEdge, OFXParamsPanelModel::SnapshotCompletion completion) {
        if (!self || !self->controller_.editView().widget()) {
            completion(std::nullopt);
            return;
        }
        self->controller_.editView().developedSnapshot(
            longEdge,
            [completion](platform::Picture picture) {
                // A null picture, which a binding without a snapshot source delivers, becomes
                // nullopt for the panel.
                completion(picture.isNull() ? std::nullopt : std::optional(std::move(picture)));
            },
            RawEditSettingsView::SnapshotDelivery::mainQueue);
    };
}

}  // namespace vt
