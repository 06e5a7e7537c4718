// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteHairline.h"

#include "Palettes/UI/PaletteColors.h"

#include <QPainter>

namespace vt {

// Draws a divider that takes the width its layout offers, stays one unit high and is filled with
// the shared hairline colour.
PaletteHairline::PaletteHairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaletteHairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteColors::hairline());
}

}  // namespace vt
