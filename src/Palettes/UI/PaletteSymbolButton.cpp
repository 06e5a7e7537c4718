// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteSymbolButton.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PaletteColors.h"

#include <QPainter>

namespace vt {

// Draws the chrome's small buttons with plain painter lines instead of images. The base class
// fixes the size, uses one description as both tooltip and accessible name, and picks the strokes
// from the symbol at paint time. The close and options buttons only supply their symbol, text and
// size.
PaletteSymbolButton::PaletteSymbolButton(Symbol symbol, const QString& description, QSize size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(description);
    setAccessibleName(description);
    setCursor(Qt::ArrowCursor);
}

void PaletteSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = paletteColors::secondaryLabel();
    if (isDown()) color = paletteColors::label();
    // QRectF gives the true middle: a 16 × 16 button has its centre at (8, 8), where
    // QRect::center() would give (7, 7) and shift the symbol.
    const QPointF c = QRectF(rect()).center();
    if (symbol_ == Symbol::xmark) {
        // A small bold cross.
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Half the cross's extent: the strokes span 5.2 points each way, plus the round caps.
        const double r = 2.6;
        painter.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        painter.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
    } else {
        // Three horizontal lines.
        painter.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::RoundCap));
        // Each line is 11 points long, and i puts them at 3.5 above, on and 3.5 below the centre.
        const double half = 5.5, gap = 3.5;
        for (int i = -1; i <= 1; ++i)
            painter.drawLine(QPointF(c.x() - half, c.y() + i * gap), QPointF(c.x() + half, c.y() + i * gap));
    }
}

PBPaletteCloseButton::PBPaletteCloseButton(QWidget* parent)
    : PaletteSymbolButton(Symbol::xmark, QStringLiteral("Close"),
                          QSize(int(chromeMetrics::closeButtonSize), int(chromeMetrics::closeButtonSize)), parent) {}

PBPaletteOptionsButton::PBPaletteOptionsButton(QWidget* parent)
    : PaletteSymbolButton(Symbol::lines, QStringLiteral("Options"),
                          QSize(int(chromeMetrics::optionsButtonWidth), int(chromeMetrics::optionsButtonHeight)),
                          parent) {}

}  // namespace vt
