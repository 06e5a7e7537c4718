// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteColorWell.h"

#include "Palettes/UI/PaletteColors.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace vt {

// Paints the current colour as a swatch and keeps it in step with a colour dialog that a click
// opens. Changes run both ways: setColor pushes a new colour into an open dialog, and a pick in
// the dialog updates the swatch and emits colorChanged.
PBPaletteColorWell::PBPaletteColorWell(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PBPaletteColorWell::openChooser);
}

void PBPaletteColorWell::setColor(const QColor& color) {
    if (color == color_) return;
    // Stored before the dialog is told, so that its echo of the same colour matches color_ and is
    // dropped instead of being emitted as a user's pick.
    color_ = color;
    if (chooser_ && chooser_->currentColor() != color_) chooser_->setCurrentColor(color_);
    update();
}

QColorDialog* PBPaletteColorWell::chooser() const { return chooser_; }

QSize PBPaletteColorWell::sizeHint() const { return {44, 20}; }

void PBPaletteColorWell::openChooser() {
    if (!chooser_) {
        chooser_ = new QColorDialog(color_, window());
        // Closing deletes the dialog, which clears the QPointer; the next click then builds a new
        // one from the current colour.
        chooser_->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser_, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
            if (!picked.isValid() || picked == color_) return;
            color_ = picked;
            update();
            emit colorChanged(picked);
        });
    }
    chooser_->show();
    chooser_->raise();
    chooser_->activateWindow();
}

void PBPaletteColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on whole pixels. At 44 by 20 the frame is 43 by
    // 19 and the swatch inside it 37 by 13.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(outer, 4, 4);
    painter.fillPath(frame, isDown() ? QColor(80, 80, 84) : QColor(58, 58, 62));
    painter.setPen(QPen(paletteColors::whiteAt(0.18), 1));
    painter.drawPath(frame);
    QPainterPath swatch;
    swatch.addRoundedRect(outer.adjusted(3, 3, -3, -3), 2, 2);
    painter.fillPath(swatch, color_);
}

}  // namespace vt
