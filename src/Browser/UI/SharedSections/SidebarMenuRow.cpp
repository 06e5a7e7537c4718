// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/SidebarMenuRow.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace vt {

// Makes its context menu afresh for each request, so the maker fills it from the state of that
// moment.
SidebarMenuRow::SidebarMenuRow(QWidget* thumbnail, QWidget* accessory, MenuMaker makeMenu, QWidget* parent)
    : SidebarFolderRow(thumbnail, accessory, parent), makeMenu_(std::move(makeMenu)) {}

QMenu* SidebarMenuRow::makeContextMenu() {
    auto* menu = new QMenu(this);
    if (makeMenu_) makeMenu_(*menu);
    return menu;
}

void SidebarMenuRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu frees itself on closing; otherwise each one opened
    // would stay as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace vt
