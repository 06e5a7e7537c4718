// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace vt {

// A group's line inside a sidebar section (a person, a device): its symbol, its name on one
// line cut in the middle when too long, and its count at the trailing edge, in the secondary
// colour. Not clickable. The name is shown as given.
class SidebarGroupRow : public QWidget {
    Q_OBJECT
public:
    SidebarGroupRow(QString symbol, QString name, long long count, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    long long count() const { return count_; }
    // The name as drawn at the current width.
    QString shownName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF nameRect() const;

    QString symbol_;
    QString name_;
    long long count_;
};

}  // namespace vt
