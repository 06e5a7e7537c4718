// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Menu/MainMenuModel.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Undo/UndoManager.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks the menu tree that buildMainMenu returns, as plain data: titles, shortcuts, notification
// names, user info, enabled state and what a trigger does. Menus and items are found by title
// through helpers that return references into the vector under test, so that vector must stay
// alive and unchanged while they are in use. The later tests pass in services whose lambdas read
// local variables, build the model once, then change those variables. They therefore rely on the
// items asking the services at each call rather than keeping an answer from build time.
const MenuModel& menuNamed(const std::vector<MenuModel>& menus, const std::string& title) {
    for (const MenuModel& menu : menus)
        if (menu.title == title) return menu;
    // A reference return has no "not found" value, so a missing title throws; GoogleTest then
    // fails that one test and shows the title.
    throw std::runtime_error("no menu " + title);
}

// The first match wins, so a second item with the same title in one menu could not be reached
// here. The result points into the menu passed in.
const MenuItemModel& itemNamed(const MenuModel& menu, const std::string& title) {
    for (const MenuItemModel& item : menu.items)
        if (item.title == title) return item;
    throw std::runtime_error("no item " + title);
}

// Row text: title | shortcut | notification | user info, "-" for a separator.
std::vector<std::string> rows(const MenuModel& menu) {
    std::vector<std::string> out;
    for (const MenuItemModel& item : menu.items) {
        // Separators become rows of their own, so the comparisons below also pin where each group
        // of items starts and ends.
        if (item.kind == MenuItemModel::Kind::separator) {
            out.push_back("-");
            continue;
        }
        // Missing parts stay as empty columns: an item with neither shortcut nor notification
        // reads "Check for Updates… |  | ". An absent notification and an empty name give the same
        // row.
        std::string row = item.title + " | " + item.shortcut + " | " + item.notification.value_or("");
        // The result of asString() is dereferenced unchecked, so this works only for string
        // values. Absent user info and an empty map look alike in the row.
        if (item.userInfo)
            for (const auto& [key, value] : *item.userInfo) row += " | " + key + "=" + *value.asString();
        out.push_back(row);
    }
    return out;
}

TEST(MainMenuModel, MenusItemsShortcutsAndNotifications) {
    // Services without callbacks are enough here, because the test only reads stored fields and
    // neither triggers an item nor asks whether it is enabled.
    const std::vector<MenuModel> menus = buildMainMenu(MainMenuServices{});
    std::vector<std::string> titles;
    for (const MenuModel& menu : menus) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Vantrel", "File", "Edit", "View", "Share", "Go", "Photo", "Label",
                                                "Transform", "Window", "Help"}));

    EXPECT_EQ(rows(menuNamed(menus, "Vantrel")),
              (std::vector<std::string>{"Settings\u2026 | Ctrl+, | ", "Check for Updates\u2026 |  | ", "-",
                                        "Quit Vantrel | Ctrl+Q | "}));
    // This menu is not compared row by row. The search is case-sensitive and matches anywhere in a
    // title, so an item with "New" in the middle would fail too.
    for (const MenuItemModel& item : menuNamed(menus, "File").items) {
        EXPECT_EQ(item.title.find("New"), std::string::npos);
        EXPECT_EQ(item.title.find("Print"), std::string::npos);
    }
    // The row for the current folder ends in an empty notification column: that item works through
    // the services, as the history test below exercises.
    EXPECT_EQ(rows(menuNamed(menus, "Share")),
              (std::vector<std::string>{"Publish Photos Online\u2026 | Ctrl+Shift+P | PublishPhotosOnline",
                                        "Publish / Unpublish Web\u2026 | Ctrl+J | QuickWebPublishToggle",
                                        "Open Web Page in Browser | Ctrl+B | OpenPublishedWebPage", "-",
                                        "Share Gallery via the Cloud Store\u2026 |  | PublishPublicWebGallery",
                                        "Share Current Folder via the Cloud Store\u2026 |  | ", "-",
                                        "Published Galleries\u2026 |  | ShowPublishedGalleries"}));
    EXPECT_EQ(rows(menuNamed(menus, "Edit")),
              (std::vector<std::string>{"Undo | Ctrl+Z | ", "Redo | Ctrl+Shift+Z | ", "-", "Select All | Ctrl+A | "}));
    EXPECT_EQ(rows(menuNamed(menus, "Go")), (std::vector<std::string>{"Enclosing Folder | Ctrl+Up | ",
                                                                      "Back | Ctrl+Left | ", "Forward | Ctrl+Right | "}));
    EXPECT_EQ(rows(menuNamed(menus, "Photo")),
              (std::vector<std::string>{"Duplicate (Alias) | Ctrl+D | DuplicateSelectedImages", "-",
                                        "Edit Image... | Ctrl+E | OpenEditWindow",
                                        "Edit (LibRaw Engine) | Ctrl+Alt+E | OpenAppleEditWindow", "-",
                                        "Copy RAW Settings | Ctrl+Alt+C | CopyRawSettings",
                                        "Paste RAW Settings | Ctrl+Alt+V | PasteRawSettings",
                                        "Paste RAW Settings (Special)\u2026 | Ctrl+Shift+Alt+V | PasteRawSettingsSpecial",
                                        "-", "Show XMP Data | Ctrl+Alt+I | ShowXMPData",
                                        "Reset XMP Metadata | Ctrl+Shift+X | ResetXMPMetadata"}));
    // "None" stops after the notification name while the colours add a label; the next test checks
    // that the posted notification matches.
    EXPECT_EQ(rows(menuNamed(menus, "Label")),
              (std::vector<std::string>{"Red |  | SetColorLabel | label=Red", "Yellow |  | SetColorLabel | label=Yellow",
                                        "Green |  | SetColorLabel | label=Green", "Blue |  | SetColorLabel | label=Blue",
                                        "Purple |  | SetColorLabel | label=Purple", "-", "None |  | SetColorLabel"}));
    EXPECT_EQ(rows(menuNamed(menus, "Transform")),
              (std::vector<std::string>{"Rotate Clockwise | Ctrl+R | RotateImage | direction=clockwise",
                                        "Rotate Counter-Clockwise | Ctrl+Shift+R | RotateImage | direction=counterclockwise",
                                        "-", "Show in File Manager | Ctrl+Alt+R | ShowInFinder"}));
    EXPECT_EQ(rows(menuNamed(menus, "Help")), (std::vector<std::string>{"Send Feedback\u2026 | Ctrl+Shift+F | ",
                                                                        "Feedback Chat | Ctrl+Alt+F | "}));
    EXPECT_EQ(menuNamed(menus, "View").items.at(0).title, "Sort By");
    // rows() marks only separators, so a submenu would look like an ordinary item there; its kind
    // has to be checked directly.
    EXPECT_EQ(menuNamed(menus, "View").items.at(0).kind, MenuItemModel::Kind::submenu);
}

TEST(MainMenuModel, NoneLabelPostsWithoutUserInfoAndRotatePostsDirection) {
    const std::vector<MenuModel> menus = buildMainMenu(MainMenuServices{});
    std::vector<platform::Notification> seen;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The empty name and null object serve as a catch-all: notifications with two different names
    // are expected to reach this one observer. They must arrive during trigger(), since nothing
    // pumps a queue before the checks.
    auto token = center.addObserver("", nullptr, [&](const platform::Notification& n) { seen.push_back(n); });
    itemNamed(menuNamed(menus, "Label"), "None").trigger();
    itemNamed(menuNamed(menus, "Label"), "Green").trigger();
    itemNamed(menuNamed(menus, "Transform"), "Rotate Counter-Clockwise").trigger();
    // The default center outlives this test and the callback writes to a local vector, so the
    // observer goes before the first ASSERT, which returns from the function on failure.
    center.removeObserver(token);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "SetColorLabel");
    EXPECT_TRUE(seen[0].userInfo.empty());
    EXPECT_EQ(*seen[1].userInfo.at("label").asString(), "Green");
    EXPECT_EQ(seen[2].name, "RotateImage");
    EXPECT_EQ(*seen[2].userInfo.at("direction").asString(), "counterclockwise");
    EXPECT_EQ(seen[2].object, nullptr);
}

TEST(MainMenuModel, BackForwardFollowHistoriesAndShareFolderBeepsWithoutFolder) {
    MainMenuServices services;
    bool back = false, forward = false;
    int beeps = 0, wentBack = 0;
    std::vector<std::filesystem::path> shared;
    std::optional<std::filesystem::path> current;
    // The lambdas capture by reference, so assigning to back, forward or current later changes
    // what the already built menu sees.
    services.hasBackHistory = [&] { return back; };
    services.hasForwardHistory = [&] { return forward; };
    services.goBack = [&] { ++wentBack; };
    services.beep = [&] { ++beeps; };
    services.currentDirectory = [&] { return current; };
    services.shareFolderWithProgress = [&](const std::filesystem::path& f) { shared.push_back(f); };
    const std::vector<MenuModel> menus = buildMainMenu(services);
    const MenuItemModel& backItem = itemNamed(menuNamed(menus, "Go"), "Back");
    const MenuItemModel& forwardItem = itemNamed(menuNamed(menus, "Go"), "Forward");
    EXPECT_FALSE(backItem.enabled());
    EXPECT_FALSE(forwardItem.enabled());
    back = true;
    EXPECT_TRUE(backItem.enabled());
    // Only the back flag has changed, so this catches both items being wired to the same history.
    EXPECT_FALSE(forwardItem.enabled());
    backItem.trigger();
    EXPECT_EQ(wentBack, 1);

    const MenuItemModel& share = itemNamed(menuNamed(menus, "Share"), "Share Current Folder via the Cloud Store\u2026");
    // With no current directory the trigger must beep once and share nothing; after the path is
    // set, the beep count stays at 1 and the folder is passed on.
    share.trigger();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(shared.empty());
    current = "/photos/trip";
    share.trigger();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(shared, (std::vector<std::filesystem::path>{"/photos/trip"}));
}

TEST(MainMenuModel, UndoAndRedoFollowTheWindowsUndoManager) {
    MainMenuServices services;
    std::shared_ptr<platform::UndoManager> manager;
    // Returns the pointer's value at the time of the call, so the model can be built while there
    // is no manager and still pick up the one created below.
    services.undoManager = [&] { return manager; };
    const std::vector<MenuModel> menus = buildMainMenu(services);
    // Taken by position: Edit is the third menu, with Undo and Redo as its first two items, an
    // order the first test pins.
    const MenuItemModel& undoItem = menus.at(2).items.at(0);
    const MenuItemModel& redoItem = menus.at(2).items.at(1);
    // With a null manager the item must be disabled, keep its bare title and tolerate a trigger.
    EXPECT_FALSE(undoItem.enabled());
    EXPECT_EQ(undoItem.currentTitle(), "Undo");
    undoItem.trigger();  // no window: nothing happens

    manager = std::make_shared<platform::UndoManager>();
    int value = 1;
    manager->registerUndo([&] { value = 0; });
    manager->setActionName("Set Rating");
    EXPECT_TRUE(undoItem.enabled());
    EXPECT_FALSE(redoItem.enabled());
    // The title is the verb plus the action name, "Undo" and "Set Rating"; once the only action is
    // undone it falls back to "Undo".
    EXPECT_EQ(undoItem.currentTitle(), "Undo Set Rating");
    undoItem.trigger();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(undoItem.currentTitle(), "Undo");
    EXPECT_EQ(redoItem.currentTitle(), "Redo");  // the undo registered no way back
}

}  // namespace
}  // namespace vt
