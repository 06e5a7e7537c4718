// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

namespace vt {

class PBSkiaGridView;

// The grid view as accessibility clients see it: a list labelled "Thumbnails" whose
// children are the cells of the visible rows.
class PBSkiaGridViewAccessible final : public QAccessibleWidget {
public:
    explicit PBSkiaGridViewAccessible(PBSkiaGridView* view);

    // Serves PBSkiaGridView to Qt's accessibility (installed once by the first view).
    static QAccessibleInterface* factory(const QString& className, QObject* object);

    QString text(QAccessible::Text type) const override;
    QAccessible::Role role() const override { return QAccessible::List; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    // The published cell under the screen point; null stands for the view itself.
    QAccessibleInterface* childAt(int x, int y) const override;
    // The cell of the primary selection, else the view itself.
    QAccessibleInterface* focusChild() const override;

private:
    PBSkiaGridView* gridView() const;
};

}  // namespace vt
