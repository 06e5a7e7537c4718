// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/MainMenuBar.h"
#include "Platform/UI/MenuText.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vt {

namespace {

void addItem(QMenu& menu, const MenuItemModel& item) {
    switch (item.kind) {
    case MenuItemModel::Kind::separator:
        menu.addSeparator();
        return;
    case MenuItemModel::Kind::submenu: {
        QMenu* sub = menu.addMenu(menuItemText(item.title));
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, build = item.submenuItems] {
            sub->clear();
            if (build) populateMenu(*sub, build());
        });
        // An empty submenu would never open; give it its rows once now.
        if (item.submenuItems) populateMenu(*sub, item.submenuItems());
        return;
    }
    case MenuItemModel::Kind::command:
        break;
    }
    QAction* action = menu.addAction(menuItemText(item.title));
    if (!item.shortcut.empty()) action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
    action->setCheckable(bool(item.isChecked));
    QObject::connect(action, &QAction::triggered, action, [item] {
        if (item.enabled()) item.trigger();
    });
    QObject::connect(&menu, &QMenu::aboutToShow, action, [action, item] {
        // A current title names what it acts on ("Undo" and an action name made of names).
        if (item.currentTitle) action->setText(menuItemText(item.currentTitle()));
        action->setEnabled(item.enabled());
        if (item.isChecked) action->setChecked(item.isChecked());
    });
    // Closed, the action stays enabled so that its shortcut reaches the model, which decides.
    QObject::connect(&menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
    if (item.isChecked) action->setChecked(item.isChecked());
}

}  // namespace

void populateMenu(QMenu& menu, const std::vector<MenuItemModel>& items) {
    for (const MenuItemModel& item : items) addItem(menu, item);
}

void populateMenuBar(QMenuBar& bar, const std::vector<MenuModel>& menus) {
    for (const MenuModel& model : menus) {
        QMenu* menu = bar.addMenu(QString::fromStdString(model.title));
        populateMenu(*menu, model.items);
    }
}

}  // namespace vt
