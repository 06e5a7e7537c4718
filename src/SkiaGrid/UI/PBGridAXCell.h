// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Model/PBGridItem.h"

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

#include <string>

namespace vt {

class PBSkiaGridView;

// One grid cell as accessibility clients see it. It keeps only the item's identifier and
// asks the view about that item on every question, so it stays right across new item
// lists as long as the identifier is listed; once it is not, the cell has no label, no
// value, a zero frame and its actions fail.
class PBGridAXCell final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PBGridAXCell(PBSkiaGridView* view, std::string itemID);

    const std::string& itemID() const { return itemID_; }
    // The view's item for the identifier, or null.
    GridItemRef item() const;

    // Selects the item; false when it is no longer listed.
    bool press();
    // Selects and opens the item; false when it is no longer listed.
    bool confirm();

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    // In screen coordinates: the cell's part inside the view.
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Press, and "Open" (the confirm action).
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PBSkiaGridView> view_;
    std::string itemID_;
};

}  // namespace vt
