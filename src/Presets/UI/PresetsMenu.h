// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Presets/PresetsMenu/PresetsMenuController.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace vt {

// The main menu's "Presets" menu: shows PresetsMenuController's items and forwards opening,
// highlighting, closing and the item actions to it.
class PresetsMenu : public QObject {
    Q_OBJECT

public:
    explicit PresetsMenu(PresetsMenuController& controller = PresetsMenuController::shared(),
                         QObject* parent = nullptr);
    ~PresetsMenu() override;

    QMenu* menu() const { return menu_; }

    // Puts "Presets" into the menu bar after "Go", else before "Window", else before the
    // last menu. Does nothing when it is already there, so it can run again whenever the
    // application becomes active.
    void install(QMenuBar* menuBar);
    bool isInstalledIn(const QMenuBar* menuBar) const;

    // The modal warning alert of a bulk apply, with its "Don’t ask again" check box.
    static PresetsMenuController::BulkConfirmAnswer confirmBulk(const std::string& message,
                                                                const std::string& informativeText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    const PresetsMenuItem* itemFor(const QAction* action) const;

    PresetsMenuController& controller_;
    QMenu* menu_;
    QPointer<QAction> menuItem_;
    QPointer<QMenuBar> menuBar_;
    std::vector<QAction*> actions_;  // parallel to controller_.items()
};

}  // namespace vt
