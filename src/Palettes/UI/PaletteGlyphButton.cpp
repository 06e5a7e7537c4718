// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteGlyphButton.h"

#include "Palettes/UI/PaletteSymbols.h"

#include <QPainter>

namespace vt {

// Paints a named symbol in the middle of the button, rendered afresh at each paint from the stored
// name, size and colour.
PaletteGlyphButton::PaletteGlyphButton(const QString& symbol, double pointSize, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), pointSize_(pointSize), color_(color) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void PaletteGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = color_;
    if (isDown()) c = c.lighter(150);
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.5f);
    const QImage glyph = paletteSymbolImage(symbol_, pointSize_ + 2, c, devicePixelRatioF());
    // A name outside the symbol set leaves the button blank.
    if (glyph.isNull()) return;
    // Size in points, not pixels: a 14-point glyph in a 22 × 18 button lands at (4, 2).
    const QSizeF size = glyph.deviceIndependentSize();
    p.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
}

}  // namespace vt
