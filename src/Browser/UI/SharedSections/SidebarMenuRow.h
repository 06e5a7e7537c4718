// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/UI/SidebarFolderRow.h"
#include "Platform/Observable/Published.h"

#include <QPointer>

#include <functional>
#include <vector>

class QMenu;

namespace vt {

// A folder row of the shared-folder sections: the generic row with a context menu made on
// demand, and the subscriptions that keep it current.
class SidebarMenuRow : public SidebarFolderRow {
    Q_OBJECT
public:
    using MenuMaker = std::function<void(QMenu&)>;

    SidebarMenuRow(QWidget* thumbnail, QWidget* accessory, MenuMaker makeMenu, QWidget* parent = nullptr);

    // The context menu as it would open now (owned by the caller).
    QMenu* makeContextMenu();
    void keep(platform::Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MenuMaker makeMenu_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
