// SPDX-License-Identifier: GPL-3.0-or-later
#include "../GridTestSupport.h"
#include "SkiaGrid/UI/GridMenuAdapter.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Builds menu models, turns them into Qt menus with makeQMenu and checks the result through the
// QAction objects, without opening a menu on screen. Entries made by action() share a counter, so
// triggering a Qt action shows whether it reaches the model's callback. Submenus come in two
// forms: one filled in advance, and one whose needsUpdate callback fills it whenever the menu is
// about to show. The counters are captured by address or reference and therefore have to outlive
// the menus that use them.
GridMenuItem action(const std::string& title, int* counter) {
    GridMenuItem item;
    item.title = title;
    item.action = "test:";
    item.perform = [counter] { ++*counter; };
    return item;
}

// Names a user chose (a folder, a version's origin) show as typed: Qt would read a single "&"
// as a shortcut marker and drop it.
TEST(GridMenuAdapter, ShowsNamesWithAmpersandsAsTyped) {
    test::uiTestApplication();
    int triggered = 0;
    GridMenu model;
    for (const char* name : {"Black & White", "R&D", "&"}) model.items.push_back(action(name, &triggered));
    GridMenuItem folders;
    folders.kind = GridMenuItem::Kind::submenu;
    folders.title = "Tom & Jerry";
    folders.submenu = std::make_shared<GridMenu>();
    folders.submenu->title = folders.title;
    model.items.push_back(folders);
    auto menu = makeQMenu(std::move(model));
    QStringList shown;
    // iconText() is the text with Qt's shortcut markers resolved: a doubled "&" reads back as one
    // and a single "&" would vanish. It therefore gives what the user sees, while text() below
    // gives the escaped form, "Black && White".
    for (const QAction* item : menu->actions()) shown << item->iconText();
    EXPECT_EQ(shown, (QStringList{"Black & White", "R&D", "&", "Tom & Jerry"}));
    EXPECT_EQ(menu->actions().at(0)->text(), "Black && White");
}

TEST(GridMenuAdapter, BuildsActionsSubmenusAndRefillsOnShow) {
    test::uiTestApplication();
    int triggered = 0;
    GridMenu model;
    auto checked = action("\u2605\u2605\u2605", &triggered);
    checked.checked = true;
    model.items.push_back(checked);
    model.items.push_back(GridMenuItem::separator());
    auto colored = action("Request Original from the Other Computer", &triggered);
    colored.titleColor = 0xFFC66633;
    model.items.push_back(colored);
    GridMenuItem labels;
    labels.kind = GridMenuItem::Kind::submenu;
    labels.title = "Color Label";
    labels.submenu = std::make_shared<GridMenu>();
    auto red = action("Red", &triggered);
    red.keyEquivalent = "6";
    red.swatchColor = 0xFFFF0000;
    labels.submenu->items.push_back(red);
    model.items.push_back(labels);
    GridMenuItem history;
    history.kind = GridMenuItem::Kind::submenu;
    history.title = "History";
    history.submenu = std::make_shared<GridMenu>();
    int fills = 0;
    // Runs anew for each showing and gets the menu with its earlier entries, so it clears them
    // first; otherwise the second showing would list "Current" twice.
    history.submenu->needsUpdate = [&fills](GridMenu& menu) {
        ++fills;
        menu.items.clear();
        GridMenuItem current;
        current.title = "Current";
        current.enabled = false;
        current.image = test::solidPicture(40, 20);
        // 56 × 28 keeps the 2:1 shape of the 40 × 20 picture.
        current.imageHeight = 28;
        current.imageWidth = 56;
        menu.items.push_back(current);
    };
    model.items.push_back(history);

    // The model is moved away here; from now on the test looks only at the Qt side.
    auto menu = makeQMenu(std::move(model));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("\u2605\u2605\u2605"));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_NE(qobject_cast<QWidgetAction*>(actions[2]), nullptr) << "a coloured title draws itself";
    QMenu* labelMenu = actions[3]->menu();
    ASSERT_NE(labelMenu, nullptr);
    EXPECT_EQ(labelMenu->actions()[0]->shortcut().toString(), "6");
    EXPECT_FALSE(labelMenu->actions()[0]->icon().isNull());

    QMenu* historyMenu = actions[4]->menu();
    ASSERT_NE(historyMenu, nullptr);
    EXPECT_TRUE(historyMenu->actions().isEmpty());
    // Qt sends this signal just before a menu appears. Emitting it by hand runs the refill without
    // a window, and the submenu stays empty until then.
    emit historyMenu->aboutToShow();
    ASSERT_EQ(historyMenu->actions().size(), 1);
    EXPECT_FALSE(historyMenu->actions()[0]->isEnabled());
    EXPECT_FALSE(historyMenu->actions()[0]->icon().isNull());
    emit historyMenu->aboutToShow();
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(historyMenu->actions().size(), 1) << "refilled, not appended";

    // One plain entry, one that draws its own coloured title and one inside a submenu: each must
    // reach its callback exactly once, which makes 3.
    actions[0]->trigger();
    actions[2]->trigger();
    labelMenu->actions()[0]->trigger();
    EXPECT_EQ(triggered, 3);
}

}  // namespace
}  // namespace vt
