// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Status/SyncStatusPresentation.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class QWidget;

namespace vt {

// The symbols of the sync views ("icloud", "icloud.and.arrow.up", "exclamationmark.icloud",
// "icloud.slash", "pause.circle", "checkmark.icloud", "arrow.down.circle",
// "arrow.triangle.branch", "lock", "folder", "minus.circle"), drawn in one colour at a
// pixel size. One table decides each drawing, so that every sync view shows the same shape.
QPixmap syncSymbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The semantic colour of a tint in the widget's palette.
QColor syncTintColor(SyncTint tint, const QWidget* widget);

}  // namespace vt
