// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/PBGridAXCell.h"

#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/View/GridAccessibility.h"

#include <QWindow>

namespace vt {

// Presents one grid cell to assistive technology. The cell holds an item ID instead of an index
// and looks the item or its index up in the view on each request, so it follows its item when the
// order changes. Since the view may be gone, view_ is tested before each use. doAction leads to
// press, which selects the item, or to confirm, which opens it.
PBGridAXCell::PBGridAXCell(PBSkiaGridView* view, std::string itemID) : view_(view), itemID_(std::move(itemID)) {}

GridItemRef PBGridAXCell::item() const { return view_ ? view_->core().itemWithID(itemID_) : nullptr; }

bool PBGridAXCell::press() {
    if (!view_) return false;
    const std::int64_t index = view_->axIndexOfItemID(itemID_);
    // A negative index means the view has no place for this ID, and nothing is selected.
    if (index < 0) return false;
    view_->axSelectIndex(index);
    return true;
}

bool PBGridAXCell::confirm() {
    if (!view_) return false;
    const std::int64_t index = view_->axIndexOfItemID(itemID_);
    if (index < 0) return false;
    view_->axOpenIndex(index);
    return true;
}

// Validity follows the view alone. An ID without an index instead makes press and confirm return
// false and rect return an empty rectangle.
bool PBGridAXCell::isValid() const { return !view_.isNull(); }

QWindow* PBGridAXCell::window() const { return view_ ? view_->window()->windowHandle() : nullptr; }

QAccessibleInterface* PBGridAXCell::parent() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QString PBGridAXCell::text(QAccessible::Text type) const {
    const GridItemRef item = this->item();
    switch (type) {
    case QAccessible::Name:
        return QString::fromStdString(axLabelForItem(item.get()));
    case QAccessible::Value:
        if (const auto value = axValueForItem(item.get())) return QString::fromStdString(*value);
        return {};
    default:
        return {};
    }
}

QRect PBGridAXCell::rect() const {
    if (!view_ || !view_->window()->windowHandle()) return {};
    const std::int64_t index = view_->axIndexOfItemID(itemID_);
    if (index < 0) return {};
    const GridRect cell = view_->core().cellRectForIndex(std::size_t(index));
    // Rounded outwards, then cut to the visible part: a cell at 10.5, -20 of size 100 × 80 becomes
    // 10, 0 of size 101 × 60 in a view large enough for the rest.
    const QRect visible = QRectF(cell.x, cell.y, cell.width, cell.height).toAlignedRect() & view_->rect();
    if (visible.isEmpty()) return {};
    return QRect(view_->mapToGlobal(visible.topLeft()), visible.size());
}

QAccessible::Role PBGridAXCell::role() const {
    const GridItemRef item = this->item();
    // A missing item is reported as a graphic.
    return item && item->isFolder ? QAccessible::Grouping : QAccessible::Graphic;
}

QAccessible::State PBGridAXCell::state() const {
    QAccessible::State state;
    const GridItemRef item = this->item();
    state.selectable = true;
    state.focusable = true;
    if (view_ && item) {
        // Selection can cover several items, while focus goes to the one whose ID the core names
        // as selected.
        state.selected = axIsSelected(view_->core().selection(), item.get());
        state.focused = view_->core().selectedItemID() == item->itemID;
    }
    return state;
}

void* PBGridAXCell::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters because the result travels as void*: it must already point at the action
    // interface part of this object.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList PBGridAXCell::actionNames() const {
    return {pressAction(), QString::fromLatin1(gridaccessibility::kOpenAction)};
}

// Accepts the same two names that actionNames lists and ignores others.
void PBGridAXCell::doAction(const QString& actionName) {
    if (actionName == pressAction())
        press();
    else if (actionName == QLatin1String(gridaccessibility::kOpenAction))
        confirm();
}

}  // namespace vt
