// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteDragStrip.h"

#include "Palettes/UI/PaletteColors.h"

#include <QPainter>

namespace vt {

PBPaletteDragStrip::PBPaletteDragStrip(QWidget* parent) : PBPaletteHeaderDragArea(parent) {}

void PBPaletteDragStrip::paintEvent(QPaintEvent*) {
    if (width() <= 0) return;
    QPainter painter(this);
    // Two ridges, each a faint light line over a darker one; rows snap to whole pixels.
    QColor dark = paletteColors::label();
    dark.setAlphaF(0.35f);
    const QColor light = paletteColors::whiteAt(0.18);
    const double top = height() / 2.0 - 2.5;
    const struct { double y; QColor color; } rows[] = {
        {top, light}, {top + 1, dark}, {top + 3, light}, {top + 4, dark}};
    for (const auto& row : rows) painter.fillRect(QRectF(0, row.y, width(), 1), row.color);
}

}  // namespace vt
