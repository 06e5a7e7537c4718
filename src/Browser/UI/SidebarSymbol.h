// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace vt {

// Line drawings of the sidebar's symbols, fitted into a square of `box` in one colour:
// "folder.fill", "photo", "externaldrive.fill", "externaldrive.badge.xmark",
// "person.crop.circle.badge.checkmark", "star", "plus.circle.fill", "chevron.down",
// "chevron.right", and the bundled SVG symbols of SidebarSymbolArt. An unknown name draws
// nothing.
void paintSidebarSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);

}  // namespace vt
