// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Menu/MainMenuModel.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sort/GridSortStore.h"
#include "Browser/Window/GridSortMenuItems.h"
#include "Metadata/Rating/XMPColorLabel.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Undo/UndoManager.h"
#include "SharedFolders/Flows/FolderShareFlows.h"
#include "Utils/Updater/VTUpdater.h"

namespace vt {

namespace {

// Describes the main menu as plain data and says what happens when an item is chosen. An item
// either posts a named notification, for observers elsewhere, or calls a function taken from
// MainMenuServices. The builders copy the functions they need, so the items do not depend on the
// services object afterwards. Enablement, titles, check marks and the sort submenu are functions
// too, which are asked when needed and so follow the current state. The builders are gathered by
// buildMainMenu, and trigger() carries out the choice.
MenuItemModel post(std::string title, std::string shortcut, std::string notification,
                   std::optional<ValueMap> userInfo = std::nullopt) {
    MenuItemModel item;
    item.title = std::move(title);
    item.shortcut = std::move(shortcut);
    item.notification = std::move(notification);
    // Stays unset unless given; trigger() then posts the notification without any user info, which
    // is not the same as posting an empty map.
    item.userInfo = std::move(userInfo);
    return item;
}

// The counterpart of post(): the notification stays unset, so trigger() goes straight to the
// action.
MenuItemModel call(std::string title, std::string shortcut, std::function<void()> action) {
    MenuItemModel item;
    item.title = std::move(title);
    item.shortcut = std::move(shortcut);
    item.action = std::move(action);
    return item;
}

// Runs the service when this build has it.
std::function<void()> ifPresent(const std::function<void()>& service) {
    // Captures a copy of the service as it is now. One that is still empty when the menu is built
    // stays empty for this item, even if the caller fills it in later; choosing the item then does
    // nothing.
    return [service] {
        if (service) service();
    };
}

MenuModel applicationMenu(const MainMenuServices& s) {
    return {"Vantrel",
            {call("Settings\u2026", "Ctrl+,", ifPresent(s.showSettings)),
             call("Check for Updates\u2026", "", ifPresent(s.checkForUpdates)), MenuItemModel::separator(),
             call("Quit Vantrel", "Ctrl+Q", ifPresent(s.quit))}};
}

// The platform's File menu without its New and Print groups.
MenuModel fileMenu(const MainMenuServices& s) {
    return {"File", {call("Close", "Ctrl+W", ifPresent(s.closeWindow))}};
}

// Undo or Redo on the window's undo manager, named after the action it would take back.
MenuItemModel undoItem(const MainMenuServices& s, bool redo) {
    // Looks the manager up at each use and keeps none, so the item follows whichever one the
    // provider names at that moment. Without a provider the answer is null, which the three uses
    // below test for.
    auto manager = [provider = s.undoManager]() -> std::shared_ptr<platform::UndoManager> {
        return provider ? provider() : nullptr;
    };
    MenuItemModel item = call(redo ? "Redo" : "Undo", redo ? "Ctrl+Shift+Z" : "Ctrl+Z", [manager, redo] {
        if (const auto undo = manager()) redo ? undo->redo() : undo->undo();
    });
    // No manager counts the same as nothing to undo: the item is disabled.
    item.isEnabled = [manager, redo] {
        const auto undo = manager();
        return undo && (redo ? undo->canRedo() : undo->canUndo());
    };
    // The manager supplies the full title, with the plain word as the fallback when there is none.
    item.currentTitle = [manager, redo]() -> std::string {
        const auto undo = manager();
        if (!undo) return redo ? "Redo" : "Undo";
        return redo ? undo->redoMenuItemTitle() : undo->undoMenuItemTitle();
    };
    return item;
}

MenuModel editMenu(const MainMenuServices& s) {
    return {"Edit",
            {undoItem(s, false), undoItem(s, true), MenuItemModel::separator(),
             call("Select All", "Ctrl+A", ifPresent(s.selectAll))}};
}

MenuModel viewMenu(const MainMenuServices& s) {
    MenuItemModel sortBy;
    sortBy.kind = MenuItemModel::Kind::submenu;
    sortBy.title = "Sort By";
    // The rows are made when the submenu is asked for, so they match the sort order of that
    // moment. Without the service the submenu is empty, where calling an empty function would
    // throw.
    sortBy.submenuItems = [service = s.sortMenuItems] {
        return service ? service() : std::vector<MenuItemModel>{};
    };
    return {"View", {sortBy}};
}

MenuModel shareMenu(const MainMenuServices& s) {
    // Holds a copy of the whole services object, since it needs three of its functions after this
    // builder has returned.
    auto shareCurrentFolder = [s] {
        const std::optional<std::filesystem::path> folder = s.currentDirectory ? s.currentDirectory() : std::nullopt;
        // With no folder open there is nothing to share: the user hears a beep, if one is
        // provided, and the flow is not started.
        if (!folder) {
            if (s.beep) s.beep();
            return;
        }
        if (s.shareFolderWithProgress) s.shareFolderWithProgress(*folder);
    };
    return {"Share",
            {post("Publish Photos Online\u2026", "Ctrl+Shift+P", "PublishPhotosOnline"),
             post("Publish / Unpublish Web\u2026", "Ctrl+J", "QuickWebPublishToggle"),
             post("Open Web Page in Browser", "Ctrl+B", "OpenPublishedWebPage"), MenuItemModel::separator(),
             post("Share Gallery via the Cloud Store\u2026", "", "PublishPublicWebGallery"),
             call("Share Current Folder via the Cloud Store\u2026", "", shareCurrentFolder), MenuItemModel::separator(),
             post("Published Galleries\u2026", "", "ShowPublishedGalleries")}};
}

MenuModel goMenu(const MainMenuServices& s) {
    MenuItemModel back = call("Back", "Ctrl+Left", ifPresent(s.goBack));
    // The function is tested before it is called, so a missing history service disables the item;
    // calling an empty std::function would throw.
    back.isEnabled = [has = s.hasBackHistory] { return has && has(); };
    MenuItemModel forward = call("Forward", "Ctrl+Right", ifPresent(s.goForward));
    forward.isEnabled = [has = s.hasForwardHistory] { return has && has(); };
    return {"Go", {call("Enclosing Folder", "Ctrl+Up", ifPresent(s.goToParent)), back, forward}};
}

// Takes no services, because its items post notifications. The names are the link to the
// observers, so renaming one here means renaming it there.
MenuModel photoMenu() {
    return {"Photo",
            {post("Duplicate (Alias)", "Ctrl+D", "DuplicateSelectedImages"), MenuItemModel::separator(),
             post("Edit Image...", "Ctrl+E", "OpenEditWindow"),
             post("Edit (LibRaw Engine)", "Ctrl+Alt+E", "OpenAppleEditWindow"), MenuItemModel::separator(),
             post("Copy RAW Settings", "Ctrl+Alt+C", "CopyRawSettings"),
             post("Paste RAW Settings", "Ctrl+Alt+V", "PasteRawSettings"),
             post("Paste RAW Settings (Special)\u2026", "Ctrl+Shift+Alt+V", "PasteRawSettingsSpecial"),
             MenuItemModel::separator(), post("Show XMP Data", "Ctrl+Alt+I", "ShowXMPData"),
             post("Reset XMP Metadata", "Ctrl+Shift+X", "ResetXMPMetadata")}};
}

MenuModel labelMenu() {
    MenuModel menu{"Label", {}};
    for (const XMPColorLabel label : allXMPColorLabels) {
        // The raw value is both the visible title and the label sent to observers, so a title
        // worded differently would need to be kept apart from the value.
        const std::string raw(rawValue(label));
        menu.items.push_back(post(raw, "", "SetColorLabel", ValueMap{{"label", Value(raw)}}));
    }
    menu.items.push_back(MenuItemModel::separator());
    // No user info at all, so observers read "no label" rather than an empty one.
    menu.items.push_back(post("None", "", "SetColorLabel"));
    return menu;
}

// Both rotations post the same notification and differ in the direction they carry, so an observer
// has to read the user info to tell them apart.
MenuModel transformMenu() {
    return {"Transform",
            {post("Rotate Clockwise", "Ctrl+R", "RotateImage", ValueMap{{"direction", Value("clockwise")}}),
             post("Rotate Counter-Clockwise", "Ctrl+Shift+R", "RotateImage",
                  ValueMap{{"direction", Value("counterclockwise")}}),
             MenuItemModel::separator(), post("Show in File Manager", "Ctrl+Alt+R", "ShowInFinder")}};
}

MenuModel helpMenu(const MainMenuServices& s) {
    return {"Help",
            {call("Send Feedback\u2026", "Ctrl+Shift+F", ifPresent(s.showFeedbackWindow)),
             call("Feedback Chat", "Ctrl+Alt+F", ifPresent(s.toggleFeedbackPalette))}};
}

}  // namespace

MenuItemModel MenuItemModel::separator() {
    MenuItemModel item;
    item.kind = Kind::separator;
    return item;
}

void MenuItemModel::trigger() const {
    // The notification goes out before the action runs, should an item have both. Separators have
    // neither, so triggering one has no effect.
    if (notification) {
        if (userInfo)
            platform::NotificationCenter::defaultCenter().post(*notification, nullptr, *userInfo);
        else
            platform::NotificationCenter::defaultCenter().post(*notification);
    }
    if (action) action();
}

std::vector<MenuModel> buildMainMenu(const MainMenuServices& services) {
    // The order here is the order of the menus. Missing services do not remove any entry, so the
    // same menus come out for an empty MainMenuServices; the Window menu has no items of its own
    // at this point.
    return {applicationMenu(services), fileMenu(services), editMenu(services), viewMenu(services),
            shareMenu(services),       goMenu(services),   photoMenu(),        labelMenu(),
            transformMenu(),           {"Window", {}},     helpMenu(services)};
}

// The returned items refer to the store, which must outlive them, and know their row by its
// position. Separators are counted: with a row, a separator and another row, the last one keeps
// index 2 and chooses row 2. The rows must therefore keep their number and order while the items
// are in use.
std::vector<MenuItemModel> gridSortMenuItems(GridSortStore& store) {
    std::vector<MenuItemModel> items;
    const std::vector<GridSortMenuItems::Item> rows = GridSortMenuItems(store).items();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].kind == GridSortMenuItems::Item::Kind::separator) {
            items.push_back(MenuItemModel::separator());
            continue;
        }
        // Reads the rows afresh from the store each time, so the mark is right even after another
        // item has changed the sorting.
        auto isChecked = [&store, index] { return GridSortMenuItems(store).items()[index].isChecked; };
        // A checkable item asks for the opposite of its current mark.
        MenuItemModel item = call(rows[index].title, "", [&store, index, isChecked] {
            GridSortMenuItems(store).choose(index, !isChecked());
        });
        item.isChecked = isChecked;
        items.push_back(std::move(item));
    }
    return items;
}

// Fills in what the shared objects can answer. Settings, quit, closing the window, undo, Select
// All, the beep and the feedback windows are left empty for the caller, who has to set them before
// buildMainMenu copies the functions into the items.
MainMenuServices sharedMainMenuServices() {
    MainMenuServices s;
    s.checkForUpdates = [] { VTUpdater::shared().checkForUpdates(); };
    s.goToParent = [] { FolderManager::shared().goToParentFolder(); };
    s.goBack = [] { FolderManager::shared().goBack(); };
    s.goForward = [] { FolderManager::shared().goForward(); };
    // Back is offered while the history holds at least one entry; the list is looked at when the
    // item asks, not here.
    s.hasBackHistory = [] { return !FolderManager::shared().navigationHistory().empty(); };
    s.hasForwardHistory = [] { return !FolderManager::shared().navigationForward().empty(); };
    s.currentDirectory = [] { return FolderManager::shared().currentDirectory().get(); };
    s.sortMenuItems = [] { return gridSortMenuItems(GridSortStore::shared()); };
    s.shareFolderWithProgress = [](const std::filesystem::path& folder) {
        FolderShareFlows::shared().shareFolderWithProgress(folder);
    };
    return s;
}

}  // namespace vt
