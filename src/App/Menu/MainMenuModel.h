// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {
class UndoManager;
}

namespace vt {

// One row of a menu: a command, a separator or a submenu. Commands either post a
// notification on the default centre (the command bus) or run `action`.
struct MenuItemModel {
    enum class Kind { command, separator, submenu };

    Kind kind = Kind::command;
    std::string title;
    // Portable key sequence as Qt reads it ("Ctrl+Shift+P"); empty for none.
    std::string shortcut;
    // The command-bus notification this item posts, with its user info when it has one.
    std::optional<std::string> notification;
    std::optional<ValueMap> userInfo;
    std::function<void()> action;
    // Asked each time the menu is shown; empty means always enabled.
    std::function<bool()> isEnabled;
    // Asked each time the menu is shown, for items whose title changes ("Undo Set Rating").
    std::function<std::string()> currentTitle;
    // Asked each time the menu is shown, for items that show a check mark.
    std::function<bool()> isChecked;
    // The submenu's rows, built anew each time it is shown.
    std::function<std::vector<MenuItemModel>()> submenuItems;

    static MenuItemModel separator();
    bool enabled() const { return !isEnabled || isEnabled(); }
    // Posts the notification (when the item has one), then runs the action.
    void trigger() const;
};

struct MenuModel {
    std::string title;
    std::vector<MenuItemModel> items;
};

// What the menus call besides the command bus. Each entry that is empty belongs to a part
// of the program that this build does not have yet; its item then does nothing.
struct MainMenuServices {
    using URL = std::filesystem::path;

    std::function<void()> showSettings;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
    std::function<void()> closeWindow;
    std::function<void()> selectAll;
    // The undo manager of the browser window: Undo and Redo with their titles.
    std::function<std::shared_ptr<platform::UndoManager>()> undoManager;

    // Folder model navigation and its two histories.
    std::function<void()> goToParent;
    std::function<void()> goBack;
    std::function<void()> goForward;
    std::function<bool()> hasBackHistory;
    std::function<bool()> hasForwardHistory;
    std::function<std::optional<URL>()> currentDirectory;

    // Sort By: the items of the grid's sort store.
    std::function<std::vector<MenuItemModel>()> sortMenuItems;

    std::function<void()> beep;
    // The folder-share flow (the shared-folder UI).
    std::function<void(const URL& folder)> shareFolderWithProgress;
    // The feedback window and palette.
    std::function<void()> showFeedbackWindow;
    std::function<void()> toggleFeedbackPalette;
};

// The main menu in menu-bar order: application, File, Edit, View, Share, Go, Photo, Label,
// Transform, Window, Help.
std::vector<MenuModel> buildMainMenu(const MainMenuServices& services);

// The Sort By items bound to a sort store: one per key, then the direction and folder rows.
class GridSortStore;
std::vector<MenuItemModel> gridSortMenuItems(GridSortStore& store);

// The services backed by the shared folder model and sort store; the window entries stay
// empty for the Qt layer to fill.
MainMenuServices sharedMainMenuServices();

}  // namespace vt
