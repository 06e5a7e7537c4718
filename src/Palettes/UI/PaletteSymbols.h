// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace vt {

// The small set of named symbols the palettes draw ("hand.raised", "magnifyingglass",
// "crop", "ruler", "xmark", "sun.max", "circle.lefthalf.filled", "arrow.counterclockwise",
// "arrow.up.left.and.arrow.down.right", "ellipsis", "eyedropper", "minus.circle"),
// drawn as vector strokes since the desktop has no symbol font of that kind. A name outside
// the set gives a null image, so callers fall back to their next symbol or to text.
//
// The image is `pointSize` points square (at `scale` pixels per point) in `color`
// on a transparent background; `bold` draws heavier strokes.
QImage paletteSymbolImage(const QString& name, double pointSize, const QColor& color, double scale = 1.0,
                          bool bold = false);
bool hasPaletteSymbol(const QString& name);

}  // namespace vt
