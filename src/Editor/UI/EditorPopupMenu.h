// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace vt {

// A list of EditorMenuItem rows shown as a pop-up menu. It reports the highlighted row, the
// close and the pick, always in that order: a pick is reported after the close, so that a
// preview is put back before the picked row's action runs. Owned by its QMenu, a child of
// the given widget; both go once the menu has closed. Dismiss() ends it early.
class EditorPopupMenu : public QObject {
    Q_OBJECT

public:
    EditorPopupMenu(std::vector<EditorMenuItem> items, QWidget* parent);
    ~EditorPopupMenu() override;

    // Closes the menu (reporting the close once) and drops the callbacks.
    void dismiss();

    std::function<void(const EditorMenuItem* item)> onHighlight;
    std::function<void()> onClose;
    std::function<void(const EditorMenuItem& item)> onPick;

    QMenu* menu() const { return menu_; }
    const std::vector<EditorMenuItem>& items() const { return items_; }
    // The action showing a row (submenus searched too); null when none has that title.
    QAction* actionTitled(const QString& title) const;

    // At the mouse pointer when the view is in a shown window, else at the view's centre.
    void popUpIn(QWidget* view);

    // What the menu does when a row is highlighted, picked or the menu goes away; the menu
    // itself calls these, tests call them directly.
    void highlight(QAction* action);
    void pick(QAction* action);
    void close();

private:
    void fill(QMenu& menu, const std::vector<EditorMenuItem>& items);
    const EditorMenuItem* itemOf(const QAction* action) const;

    std::vector<EditorMenuItem> items_;
    QMenu* menu_;
    std::vector<std::pair<QAction*, const EditorMenuItem*>> rows_;
    bool closed_ = false;
};

}  // namespace vt
