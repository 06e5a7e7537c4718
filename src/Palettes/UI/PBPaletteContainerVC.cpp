// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteContainerVC.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PaletteColors.h"
#include "Platform/UI/WindowTranslucency.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vt {

// Paints the palette's rounded background and lets the chrome fill it edge to edge. Translucency
// is asked once, at construction, and that answer picks both the control colours and the
// background, so the two stay matched. A null chrome leaves just the background.
PBPaletteContainerVC::PBPaletteContainerVC(PBPaletteChromeView* chrome, QWidget* parent)
    : QWidget(parent), chrome_(chrome), translucent_(platform::windowTranslucencyAvailable()) {
    setPalette(paletteColors::controls(translucent_));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    if (chrome_) fill->addWidget(chrome_);
}

void PBPaletteContainerVC::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), chromeMetrics::cornerRadius, chromeMetrics::cornerRadius);
    // Fills only the rounded shape; the corner areas outside it are left alone.
    painter.fillPath(shape, paletteColors::hudBackground(translucent_));
}

}  // namespace vt
