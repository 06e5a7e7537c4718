// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/PreferencesPaneRow.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsStyle.h"
#include "Panels/UI/Settings/SettingsSymbol.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {

// Paints a clickable row by hand: a symbol on a small tile, then the pane's title, over a filled
// background when selected. A click does not select the row; its owner must call setSelected().
// Measuring and painting share the constants below, so a change to one moves both.
constexpr int kInsetX = 9;
constexpr int kInsetY = 6;
constexpr int kSymbolSide = 20;
constexpr int kRowSpacing = 8;

}  // namespace

PreferencesPaneRow::PreferencesPaneRow(PreferencesPane pane, QWidget* parent)
    : QAbstractButton(parent), pane_(pane) {
    setText(QString::fromUtf8(preferencesPaneTitle(pane)));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PreferencesPaneRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// The height comes to 20 + 2 * 6 = 32 pixels.
QSize PreferencesPaneRow::sizeHint() const { return {134, kSymbolSide + 2 * kInsetY}; }

// The width at which the title is shown uncut. It measures in the heavier font of the selected
// state, so selecting a row does not shorten its title. The parts around the text add up to 9 + 20
// + 8 + 9 + 1 = 47 pixels.
int PreferencesPaneRow::fullWidth() const {
    const QFontMetrics metrics(logpanel::font(12, QFont::DemiBold));
    return kInsetX + kSymbolSide + kRowSpacing + metrics.horizontalAdvance(text()) + kInsetX + 1;
}

void PreferencesPaneRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(background, settings::amber());
    }
    const QColor ink = selected_ ? QColor(Qt::black) : logpanel::secondary();

    const QRectF symbolBox(kInsetX, (height() - kSymbolSide) / 2.0, kSymbolSide, kSymbolSide);
    QPainterPath tile;
    tile.addRoundedRect(symbolBox, 5, 5);
    p.fillPath(tile, selected_ ? logpanel::blackAt(0.2) : logpanel::whiteAt(0.08));
    settings::paintSettingsSymbol(p, symbolBox.adjusted(4, 4, -4, -4),
                                  QString::fromUtf8(preferencesPaneSymbol(pane_)), ink);

    p.setPen(ink);
    p.setFont(logpanel::font(12, selected_ ? QFont::DemiBold : QFont::Normal));
    // What remains right of the tile: at the hinted width of 134 that is 134 - 29 - 8 - 9 = 88
    // pixels, and a longer title ends in an ellipsis.
    const QRectF textBox(symbolBox.right() + kRowSpacing, 0, width() - symbolBox.right() - kRowSpacing - kInsetX, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

}  // namespace vt
