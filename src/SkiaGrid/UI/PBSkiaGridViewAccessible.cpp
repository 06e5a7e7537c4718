// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/PBSkiaGridViewAccessible.h"

#include "SkiaGrid/UI/PBGridAXCell.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/View/GridAccessibility.h"

namespace vt {

// Presents the grid to accessibility clients by asking the view for its published cells on every
// question and keeping no list of its own. Count, index and point lookups all go through
// axCells(), which may release the cells of rows that scrolled away, so a child pointer should not
// be held from one query to the next.
PBSkiaGridViewAccessible::PBSkiaGridViewAccessible(PBSkiaGridView* view)
    : QAccessibleWidget(view, QAccessible::List) {}

QAccessibleInterface* PBSkiaGridViewAccessible::factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<PBSkiaGridView*>(object)) return new PBSkiaGridViewAccessible(view);
    return nullptr;
}

PBSkiaGridView* PBSkiaGridViewAccessible::gridView() const { return static_cast<PBSkiaGridView*>(widget()); }

QString PBSkiaGridViewAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Name) return QString::fromLatin1(gridaccessibility::kGridLabel);
    return QAccessibleWidget::text(type);
}

// Counting publishes the visible cells as a side effect, so the count covers those rows and not
// the whole item list.
int PBSkiaGridViewAccessible::childCount() const { return int(gridView()->axCells().size()); }

QAccessibleInterface* PBSkiaGridViewAccessible::child(int index) const {
    const auto cells = gridView()->axCells();
    return index >= 0 && std::size_t(index) < cells.size() ? cells[std::size_t(index)] : nullptr;
}

int PBSkiaGridViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto cells = gridView()->axCells();
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i] == child) return int(i);
    return -1;
}

// Both the point and the cells' rectangles are in screen coordinates, so no mapping is needed.
QAccessibleInterface* PBSkiaGridViewAccessible::childAt(int x, int y) const {
    for (PBGridAXCell* cell : gridView()->axCells())
        if (cell->rect().contains(x, y)) return cell;
    return nullptr;
}

// With nothing selected, or the selected item outside the visible rows, focus falls back to the
// list.
QAccessibleInterface* PBSkiaGridViewAccessible::focusChild() const {
    if (PBGridAXCell* cell = gridView()->axCellForSelection()) return cell;
    return const_cast<PBSkiaGridViewAccessible*>(this);
}

}  // namespace vt
