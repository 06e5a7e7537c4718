// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace vt {

// The empty states' line symbols, drawn in the secondary text colour at a point size: a folder with
// a plus badge ("folder.badge.plus"), a drive with a cross badge
// ("externaldrive.badge.xmark") and the filter circle ("line.3.horizontal.decrease.circle").
class EmptyStateSymbol : public QWidget {
    Q_OBJECT
public:
    EmptyStateSymbol(QString name, int pointSize, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int pointSize_;
};

}  // namespace vt
