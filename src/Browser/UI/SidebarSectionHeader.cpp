// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarSectionHeader.h"

#include "Browser/UI/SidebarSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QMouseEvent>
#include <QPainter>

namespace vt {

namespace {

// Paints a section's header line by hand: chevron and symbol from the left, count from the right,
// title in what remains. The setters store state and ask for a repaint. A click flips the
// expansion through setExpanded() and then tells onToggle; calling setExpanded() directly does
// not.
constexpr double kHeaderSpacing = 6;
constexpr double kChevron = 9;
constexpr double kHeaderSymbol = 10;

}  // namespace

SidebarSectionHeader::SidebarSectionHeader(QString symbol, QString title, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(12, 6, 12, 6);
}

void SidebarSectionHeader::setCount(long long count) {
    count_ = count;
    update();
}

void SidebarSectionHeader::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

QString SidebarSectionHeader::chevronSymbol() const {
    return expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QSize SidebarSectionHeader::sizeHint() const {
    const QFontMetrics title(platform::systemFont(11, QFont::DemiBold));
    const QMargins m = contentsMargins();
    return {200, m.top() + title.height() + m.bottom()};
}

void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    const QRectF area = contentsRect();
    const double mid = area.center().y();
    double x = area.left();
    paintSidebarSymbol(p, chevronSymbol(), QRectF(x, mid - kChevron / 2, kChevron, kChevron), secondary);
    x += kChevron + kHeaderSpacing;
    paintSidebarSymbol(p, symbol_, QRectF(x, mid - kHeaderSymbol / 2, kHeaderSymbol, kHeaderSymbol), secondary);
    x += kHeaderSymbol + kHeaderSpacing;

    const QString count = QString::number(count_);
    p.setFont(platform::systemFont(10));
    // fontMetrics() follows the painter's current font, so each text is measured after its own
    // setFont().
    const double countWidth = p.fontMetrics().horizontalAdvance(count);
    p.setPen(secondary);
    // The extra 1 gives the measured width some slack; it reaches into the right margin.
    p.drawText(QRectF(area.right() - countWidth, area.top(), countWidth + 1, area.height()),
               Qt::AlignVCenter | Qt::AlignRight, count);

    p.setFont(platform::systemFont(11, QFont::DemiBold));
    // At width 200 the content runs from 12 to 188 and x is now 12 + 9 + 6 + 10 + 6 = 43; a count
    // 12 wide leaves the title 188 - 12 - 6 - 43 = 127.
    const double titleWidth = std::max(0.0, area.right() - countWidth - kHeaderSpacing - x);
    p.drawText(QRectF(x, area.top(), titleWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(title_, Qt::ElideRight, int(titleWidth)));
}

void SidebarSectionHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the header leaves the section as it was.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    setExpanded(!expanded_);
    // Runs after the change, so isExpanded() already agrees with the value passed.
    if (onToggle) onToggle(expanded_);
}

}  // namespace vt
