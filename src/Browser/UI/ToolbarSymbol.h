// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vt {

// Line symbols of the toolbar and the filter panel, drawn at a point size in one colour:
// "chevron.left", "chevron.right", "chevron.up", "chevron.down", "photo",
// "arrow.triangle.2.circlepath", "line.3.horizontal.decrease", "checkmark.square.fill",
// "square", "folder"; any other name (a file type's "doc", …) draws a page.
QPixmap toolbarSymbolPixmap(const QString& name, double pointSize, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon toolbarSymbolIcon(const QString& name, double pointSize, const QColor& color);

}  // namespace vt
