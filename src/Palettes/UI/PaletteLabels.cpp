// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteLabels.h"

#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteHairline.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// Builds the text labels and divider lines that palettes are laid out with. Row labels and section
// titles differ only in font, colour, case and width, so they share one helper that returns an
// eliding label. The objects are made without a parent, so the caller has to place them in a
// layout or widget.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new platform::ElidedLabel(text);
    label->setFont(font);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

}  // namespace

QLabel* makePaletteRowLabel(const QString& text, const QString& tooltip, double indent) {
    QLabel* label = makeLabel(text, platform::systemFont(11), paletteColors::label());
    if (!tooltip.isEmpty()) label->setToolTip(tooltip);
    // An indent of 20 gives a width of 90; an indent of 80 would give 30 and is held at 40.
    label->setFixedWidth(static_cast<int>(std::lround(std::max(40.0, 110.0 - indent))));
    return label;
}

QLabel* makeSectionTitleLabel(const QString& title, int level) {
    if (level == 0) return makeLabel(title, platform::systemFont(11, QFont::DemiBold), paletteColors::label());
    return makeLabel(title.toUpper(), platform::systemFont(9, QFont::DemiBold), paletteColors::secondaryLabel());
}

QWidget* makePaletteSeparator() {
    auto* line = new PaletteHairline();
    line->setMinimumWidth(200);
    return line;
}

}  // namespace vt
