// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteAnchor.h"

#include <QRect>

#include <optional>

class QWidget;

namespace vt {

// Puts a newly created palette at its default place: at `anchor` of the visible part of
// `window` when enough of it is on screen, else of its screen's visible area.
void placePalette(QWidget* panel, PBPaletteAnchor anchor, QWidget* window);

// The available geometry of the screen that shows most of `rect`; when none shows any of it,
// that of `window`'s screen, else of the main screen.
std::optional<QRect> bestVisibleFrame(const QRect& rect, const QWidget* window);

// Moves the panel fully into the available area of its best screen (run each time a
// palette is ordered front).
void clampPaletteToScreen(QWidget* panel);

// After a drag by the header: keeps the window within a 16-point overhang of its best
// screen's available area, never above its top.
void clampPaletteAfterDrag(QWidget* window);

}  // namespace vt
