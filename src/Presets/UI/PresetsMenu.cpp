// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/UI/PresetsMenu.h"
#include "Platform/UI/MenuText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>

namespace vt {

// Connects the menu and the controller in both directions: Qt signals go to the controller, and
// its onItemsChanged comes back to refill(). The menu has no parent, so the destructor deletes it.
PresetsMenu::PresetsMenu(PresetsMenuController& controller, QObject* parent)
    : QObject(parent), controller_(controller), menu_(new QMenu(QStringLiteral("Presets"))) {
    // Services already supplied by the caller are kept. The defaults capture nothing of this
    // object, so they stay usable if the controller outlives it.
    if (!controller_.services.confirm) controller_.services.confirm = &PresetsMenu::confirmBulk;
    if (!controller_.services.beep) controller_.services.beep = [] { QApplication::beep(); };
    controller_.onItemsChanged = [this] { refill(); };
    menu_->installEventFilter(this);
    // Both calls run before the menu appears, the update first, so that the menu opens with
    // current items.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        controller_.menuNeedsUpdate();
        controller_.menuWillOpen();
    });
    // An action that is not in the list gives nullptr, which the controller also receives from
    // eventFilter() when nothing is highlighted.
    connect(menu_, &QMenu::hovered, this, [this](QAction* action) { controller_.willHighlightItem(itemFor(action)); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { controller_.menuDidClose(); });
    connect(menu_, &QMenu::triggered, this, [this](QAction* action) {
        const PresetsMenuItem* item = itemFor(action);
        if (!item) return;
        switch (item->kind) {
            case PresetsMenuItem::Kind::preset: controller_.applyPreset(item->presetURL, item->title); break;
            case PresetsMenuItem::Kind::addCurrentFolder: controller_.addCurrentFolder(); break;
            case PresetsMenuItem::Kind::removeCurrentFolder: controller_.removeCurrentFolder(); break;
            default: break;
        }
    });
    // Comes after onItemsChanged is set, so that a change reported by this first build reaches
    // refill().
    controller_.rebuildMenu();
}

// The controller is held by reference and may live on, so its callback into this object is cleared
// before the menu goes.
PresetsMenu::~PresetsMenu() {
    controller_.onItemsChanged = nullptr;
    delete menu_;
}

void PresetsMenu::install(QMenuBar* menuBar) {
    if (!menuBar) return;
    if (isInstalledIn(menuBar)) return;
    const QList<QAction*> existing = menuBar->actions();
    std::vector<std::string> titles;
    // Qt marks mnemonics with "&" in the text; "&Go" must become "Go" before titles are compared.
    for (const QAction* action : existing) titles.push_back(action->text().remove(QLatin1Char('&')).toStdString());
    const std::size_t index = PresetsMenuController::insertionIndex(titles);
    // An index at or past the end gives a null action, and insertMenu then appends. With five
    // menus, index 5 puts "Presets" last and index 4 puts it before the fifth.
    QAction* before = index < std::size_t(existing.size()) ? existing.at(int(index)) : nullptr;
    menuBar->insertMenu(before, menu_);
    menuItem_ = menu_->menuAction();
    menuBar_ = menuBar;
    controller_.rebuildMenu();
}

// Remembering the bar is not enough: the action may have been deleted, which clears the QPointer,
// or taken out of the bar. In both cases the answer is false and install() inserts the menu again.
bool PresetsMenu::isInstalledIn(const QMenuBar* menuBar) const {
    return menuItem_ && menuBar_ == menuBar && menuBar->actions().contains(menuItem_.data());
}

// Blocks until answered. Escape counts as "Cancel", the button with the reject role. The check box
// state is returned even then, so the caller decides whether it matters after a cancel.
PresetsMenuController::BulkConfirmAnswer PresetsMenu::confirmBulk(const std::string& message,
                                                                  const std::string& informativeText) {
    QMessageBox alert(QMessageBox::Warning, QString(), QString::fromStdString(message));
    alert.setInformativeText(QString::fromStdString(informativeText));
    QPushButton* apply = alert.addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(apply);
    auto* suppress = new QCheckBox(QStringLiteral("Don’t ask again"));
    // The alert takes ownership of the check box, so its state must be read before the alert goes
    // out of scope.
    alert.setCheckBox(suppress);
    alert.exec();
    return {alert.clickedButton() == apply, suppress->isChecked()};
}

bool PresetsMenu::eventFilter(QObject* watched, QEvent* event) {
    // QMenu reports hovering only over items it can activate; leaving them for a separator,
    // a disabled item or the outside must end the preview too.
    if (watched == menu_ && (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave)) {
        // Stays null for a Leave event, which therefore always ends the highlight; a move looks up
        // the action under the pointer.
        QAction* action = nullptr;
        if (event->type() == QEvent::MouseMove)
            action = menu_->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (!action || !action->isEnabled() || action->isSeparator()) controller_.willHighlightItem(nullptr);
    }
    return QObject::eventFilter(watched, event);
}

// Rebuilds the menu from the controller's items. clear() deletes the actions the menu owns, so the
// stored pointers must be dropped together with them.
void PresetsMenu::refill() {
    menu_->clear();
    actions_.clear();
    for (const PresetsMenuItem& item : controller_.items()) {
        QAction* action = nullptr;
        if (item.kind == PresetsMenuItem::Kind::separator) {
            action = menu_->addSeparator();
        } else {
            action = menu_->addAction(menuItemText(item.title));
            action->setEnabled(item.enabled);
            if (!item.toolTip.empty()) action->setToolTip(QString::fromStdString(item.toolTip));
            if (item.thumbnailURL) {
                const QPixmap thumbnail(QString::fromStdString(item.thumbnailURL->string()));
                // The width follows the proportions: a 400 by 280 picture becomes 40 by 28. An
                // unreadable picture leaves the item without an icon.
                if (!thumbnail.isNull()) action->setIcon(QIcon(thumbnail.scaledToHeight(28, Qt::SmoothTransformation)));
            }
            // Only "d" is translated; other key equivalents get no shortcut. Qt maps CTRL to the
            // Command key on macOS.
            if (item.keyEquivalent == "d") action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
        }
        // Separators are stored too, since itemFor() pairs actions with items by position.
        actions_.push_back(action);
    }
    // QMenu does not show its actions' tool tips unless told to.
    menu_->setToolTipsVisible(true);
}

// Finds the item by the action's position. The result points into the controller's list, so it
// must not be kept once the items change.
const PresetsMenuItem* PresetsMenu::itemFor(const QAction* action) const {
    const auto& items = controller_.items();
    // Bounded by both lengths, because the controller's items may already have changed while the
    // actions still show the old ones.
    for (std::size_t i = 0; i < actions_.size() && i < items.size(); ++i)
        if (actions_[i] == action) return &items[i];
    return nullptr;
}

}  // namespace vt
